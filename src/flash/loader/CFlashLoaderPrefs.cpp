/*
 * Builds a preferences page for the flash loader's settings and stores them in the loader's
 * profile section. OnInitDialog reads the profile into the controls, and OnApply writes the delay
 * and the unlock values, provided the user edited them. The restart timer and the speed bypass
 * OnApply: their lists write to the profile as soon as an entry is picked. The edited flags,
 * cleared at each fill, keep values that were merely shown from being stored.
 */
#include "flash/loader/CFlashLoaderPrefs.h"

#include "flash/programming/FlashProgrammer.h"
#include "links/core/I2CLinkSettings.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <string>

namespace
{
constexpr const char* kSection = FlashProgrammer::kSection;
// Entry i is the value of item i in the m_autoRestart list, so both must keep the same order and
// length: picking index 2, "60", stores 60.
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
// How an unlock value is typed. A leading zero does not make a number octal
// here: "010" is ten, as an engineer reading a byte off a data sheet means it.
constexpr const char* kUnlockRule =
    "An unlock value is one byte: decimal 0 to 255, or hexadecimal 0x00 to 0xFF with \"0x\" in front. "
    "A leading zero is still decimal (010 is ten).";

// The text of an unlock field as a byte; -1 when it is none.
int ParseUnlockByte(const QString& text)
{
    // The copy must outlive the parse, since digits and parsed.end point into it.
    const std::string bytes = text.trimmed().toStdString();
    const char* digits = bytes.c_str();
    int base = 10;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    {
        // "0x1F" goes on as "1F" in base 16 and gives 31; a bare "0x" leaves no digit and is
        // refused below.
        base = 16;
        digits += 2;
    }
    // ParseUnsigned would take a sign or blanks of its own: only digits count.
    if (!(base == 16 ? zyn::IsXDigit(*digits) : zyn::IsDigit(*digits)))
        return -1;
    // The base is passed explicitly, so "010" gives 10. The checks after it refuse trailing
    // characters ("12a" stops at the "a") and values above one byte ("256").
    const zyn::ParsedInteger parsed = zyn::ParseUnsigned(digits, base);
    if (parsed.overflow || *parsed.end != '\0' || parsed.bits > 0xFF)
        return -1;
    return static_cast<int>(parsed.bits);
}

QGroupBox* Group(const char* title, QComboBox* combo, const char* unit)
{
    auto* group = new QGroupBox(QString::fromLatin1(title));
    // Constructed on the group, the layout makes the group the parent of the combo and the label,
    // which therefore die with it.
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
    // A typed delay stays in the edit field and is not added to the list when Enter is pressed.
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
        m_unlock[i]->setToolTip(QString::fromLatin1(kUnlockRule));
        m_unlock[i]->setMaximumWidth(80);
        unlockRow->addWidget(new QLabel(QStringLiteral("Value %1:").arg(i + 1)));
        unlockRow->addWidget(m_unlock[i]);
        // Qt emits textEdited for the user's typing but not for setText, so filling the field does
        // not mark it as edited.
        connect(m_unlock[i], &QLineEdit::textEdited, this, [this, i] { m_unlockEdited[i] = true; });
    }
    unlockRow->addStretch(1);
    layout->addWidget(unlock);
    layout->addStretch(1);

    // The two lists take effect at once; the delay waits for OK.
    connect(m_autoRestart, &QComboBox::activated, this,
            [](int index)
            {
                // Qt emits activated for a user's choice, not for setCurrentIndex, so
                // OnInitDialog's fill does not write the setting back.
                zyn::GetProfile().WriteProfileInt(kSection, "AutorestartTimer", kAutoRestartChoices[index]);
            });
    connect(m_speed, &QComboBox::activated, this,
            [](int index) { zyn::GetProfile().WriteProfileInt(kSection, "I2CDeviceSpeed", index == 1 ? 400 : 100); });
    connect(m_delay, &QComboBox::activated, this, [this] { m_delayEdited = !m_filling; });
    // Unlike activated, this signal also follows setEditText, so m_filling has to mask the page's
    // own fill. The "or" keeps an edit already noted.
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
    // A stored value that is not among the choices, such as 45, shows the first entry and stays in
    // the profile until the user picks another.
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
    // Setting the text instead of an index lets a delay outside the list, such as 5000, be shown.
    m_delay->setEditText(QString::number(delay));
    m_speed->setCurrentIndex(settings.GetProfileInt(kSection, "I2CDeviceSpeed", 100) == 400 ? 1 : 0);
    for (int i = 0; i < 2; ++i)
    {
        const auto value = static_cast<unsigned int>(settings.GetProfileInt(kSection, kUnlockKeys[i], kUnlockDefaults[i]));
        // Shows the low byte with two digits: 10 appears as 0x0A, which ParseUnlockByte reads back
        // as 10.
        m_unlock[i]->setText(QString::asprintf("0x%02X", value & 0xFFu));
        m_unlockEdited[i] = false;
    }
    m_delayEdited = false;
    m_filling = false;
}

bool CFlashLoaderPrefs::OnApply()
{
    // Both fields are parsed before either is written, so a bad second value cannot leave the
    // first one stored alone. -1 marks a field that was not edited and is not to be written.
    int unlock[2] = {-1, -1};
    for (int i = 0; i < 2; ++i)
    {
        if (!m_unlockEdited[i])
            continue;
        unlock[i] = ParseUnlockByte(m_unlock[i]->text());
        if (unlock[i] < 0)
        {
            const QString typed = m_unlock[i]->text().trimmed();
            const QString what = typed.isEmpty() ? QStringLiteral("Unlock value %1 is empty.").arg(i + 1)
                                                 : QStringLiteral("Unlock value %1 \"%2\" is not a byte.").arg(i + 1).arg(typed);
            // The byte array keeps the UTF-8 text alive while the message box uses its pointer.
            const QByteArray text = (what + QLatin1Char('\n') + QString::fromLatin1(kUnlockRule)).toUtf8();
            zyn::AfxMessageBox(text.constData(), zyn::MB_OK | zyn::MB_ICONEXCLAMATION);
            m_unlock[i]->setFocus();
            m_unlock[i]->selectAll();
            return false;
        }
    }
    for (int i = 0; i < 2; ++i)
        if (unlock[i] >= 0)
            zyn::GetProfile().WriteProfileInt(kSection, kUnlockKeys[i], unlock[i]);
    // An edited but empty delay leaves the stored one as it was.
    const QString text = m_delay->currentText().trimmed();
    if (m_delayEdited && !text.isEmpty())
        zyn::GetProfile().WriteProfileInt(kSection, "EnterPMDelay",
                                          static_cast<int>(zyn::StrToUL(text.toUtf8().constData())));
    return true;
}
