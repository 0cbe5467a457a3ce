#include "flash/loader/CFlashLoaderPrefs.h"

#include "flash/programming/FlashProgrammer.h"
#include "links/core/I2CLinkSettings.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/Profile.h"
#include "platform/gui/ControlIds.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
constexpr const char* kSection = FlashProgrammer::kSection;
constexpr int kAutoRestartChoices[] = {0, 30, 60, 90, 120, 150, 180, 210, 240};

QComboBox* Choice(int id, std::initializer_list<const char*> items, bool editable = false)
{
    auto* combo = new QComboBox;
    zyn::SetControlId(*combo, id);
    combo->setEditable(editable);
    for (const char* item : items)
        combo->addItem(QString::fromLatin1(item));
    combo->setMinimumContentsLength(8);
    return combo;
}

constexpr const char* kUnlockKeys[2] = {"UnlockValue1", "UnlockValue2"};
constexpr int kUnlockDefaults[2] = {FlashProgrammer::kDefaultUnlock1, FlashProgrammer::kDefaultUnlock2};
constexpr const char* kBadUnlockText = "An unlock value is one byte: 0 to 255, or 0x00 to 0xFF.";

// The text of an unlock field as a byte; -1 when it is none.
int ParseByte(const QString& text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.isEmpty() || bytes.startsWith('-'))
        return -1;
    const zyn::ParsedInteger parsed = zyn::ParseUnsigned(bytes.constData());
    if (parsed.overflow || parsed.end != bytes.constData() + bytes.size() || parsed.bits > 0xFF)
        return -1;
    return static_cast<int>(parsed.bits);
}

QGroupBox* Group(const char* title, QComboBox* combo, const char* unit)
{
    auto* group = new QGroupBox(QString::fromLatin1(title));
    auto* row = new QHBoxLayout(group);
    row->addWidget(combo);
    row->addWidget(new QLabel(QString::fromLatin1(unit)));
    row->addStretch(1);
    return group;
}
} // namespace

CFlashLoaderPrefs::CFlashLoaderPrefs(QWidget* parent) : PreferencePage(QStringLiteral("Flash Loader"), parent)
{
    zyn::SetControlId(*this, kDialogId);
    m_autoRestart = Choice(kAutoRestart, {"0", "30", "60", "90", "120", "150", "180", "210", "240"});
    m_delay = Choice(kProgrammingModeDelay, {"3000", "6000", "9000", "12000"}, true);
    m_delay->setInsertPolicy(QComboBox::NoInsert);
    m_speed = Choice(kDeviceSpeed, {"100", "400"});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Group("Auto Restart Timer", m_autoRestart, "Seconds"));
    layout->addWidget(Group("Programming Mode Delay", m_delay, "Milliseconds"));
    layout->addWidget(Group("I2C Device Speed", m_speed, "KHz"));
    // The values the device's firmware expects before a mode change or a
    // checksum; the defaults are placeholders (every download says so).
    auto* unlock = new QGroupBox(QStringLiteral("Flash Unlock Values"));
    auto* unlockRow = new QHBoxLayout(unlock);
    for (int i = 0; i < 2; ++i)
    {
        m_unlock[i] = new QLineEdit;
        zyn::SetControlId(*m_unlock[i], i == 0 ? kUnlockValue1 : kUnlockValue2);
        m_unlock[i]->setMaxLength(6);
        m_unlock[i]->setMaximumWidth(80);
        unlockRow->addWidget(new QLabel(QStringLiteral("Value %1:").arg(i + 1)));
        unlockRow->addWidget(m_unlock[i]);
        connect(m_unlock[i], &QLineEdit::textEdited, this, [this, i] { m_unlockEdited[i] = true; });
    }
    unlockRow->addStretch(1);
    layout->addWidget(unlock);
    layout->addStretch(1);

    // The two lists take effect at once; the delay waits for OK.
    connect(m_autoRestart, &QComboBox::activated, this,
            [](int index)
            {
                zyn::GetProfile().WriteProfileInt(kSection, "AutorestartTimer", kAutoRestartChoices[index]);
            });
    connect(m_speed, &QComboBox::activated, this,
            [](int index) { zyn::GetProfile().WriteProfileInt(kSection, "I2CDeviceSpeed", index == 1 ? 400 : 100); });
    connect(m_delay, &QComboBox::activated, this, [this] { m_delayEdited = !m_filling; });
    connect(m_delay, &QComboBox::editTextChanged, this, [this] { m_delayEdited = m_delayEdited || !m_filling; });
}

int CFlashLoaderPrefs::ShownDefaultDelay()
{
    return FlashProgrammer::DefaultEnterPMDelay(GetI2CSettings().interfaceType);
}

void CFlashLoaderPrefs::OnInitDialog()
{
    const zyn::Profile& settings = zyn::GetProfile();
    m_filling = true;
    const int restart = static_cast<int>(settings.GetProfileInt(kSection, "AutorestartTimer", 30));
    int restartIndex = 0;
    for (int i = 0; i < static_cast<int>(std::size(kAutoRestartChoices)); ++i)
        if (kAutoRestartChoices[i] == restart)
            restartIndex = i;
    m_autoRestart->setCurrentIndex(restartIndex);
    // Without a stored delay the page shows the one the loader uses over the
    // configured link, and stores nothing unless it is edited: storing a
    // shown default would cut a link's longer delay short for good.
    const int delay = settings.HasKey(kSection, "EnterPMDelay")
                          ? static_cast<int>(settings.GetProfileInt(kSection, "EnterPMDelay", 3000))
                          : ShownDefaultDelay();
    m_delay->setEditText(QString::number(delay));
    m_speed->setCurrentIndex(settings.GetProfileInt(kSection, "I2CDeviceSpeed", 100) == 400 ? 1 : 0);
    for (int i = 0; i < 2; ++i)
    {
        const auto value = static_cast<unsigned int>(settings.GetProfileInt(kSection, kUnlockKeys[i], kUnlockDefaults[i]));
        m_unlock[i]->setText(QString::asprintf("0x%02X", value & 0xFFu));
        m_unlockEdited[i] = false;
    }
    m_delayEdited = false;
    m_filling = false;
}

bool CFlashLoaderPrefs::OnApply()
{
    int unlock[2] = {-1, -1};
    for (int i = 0; i < 2; ++i)
    {
        if (!m_unlockEdited[i])
            continue;
        unlock[i] = ParseByte(m_unlock[i]->text());
        if (unlock[i] < 0)
        {
            zyn::AfxMessageBox(kBadUnlockText, zyn::MB_OK | zyn::MB_ICONEXCLAMATION);
            m_unlock[i]->setFocus();
            m_unlock[i]->selectAll();
            return false;
        }
    }
    for (int i = 0; i < 2; ++i)
        if (unlock[i] >= 0)
            zyn::GetProfile().WriteProfileInt(kSection, kUnlockKeys[i], unlock[i]);
    const QString text = m_delay->currentText().trimmed();
    if (m_delayEdited && !text.isEmpty())
        zyn::GetProfile().WriteProfileInt(kSection, "EnterPMDelay",
                                          static_cast<int>(zyn::StrToUL(text.toUtf8().constData())));
    return true;
}
