#include "flash/vesk/CVeskLoaderPrefs.h"

#include "flash/vesk/VeskLoaderSettings.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CVeskLoaderPrefs::CVeskLoaderPrefs(QWidget* parent) : PreferencePage(QStringLiteral("Vesk Loader"), parent)
{
    zyn::SetControlId(*this, kDialogId);
    auto* group = new QGroupBox(QStringLiteral("I2C Options"), this);
    m_speed = new QComboBox(group);
    m_speed->addItems({QStringLiteral("100"), QStringLiteral("400")});
    zyn::SetControlId(*m_speed, kSpeed);
    m_address = new QLineEdit(group);
    m_address->setMaximumWidth(90);
    zyn::SetControlId(*m_address, kSlaveAddress);

    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Speed:"), group), 0, 0);
    grid->addWidget(m_speed, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("KHz"), group), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Slave Address:"), group), 1, 0);
    grid->addWidget(m_address, 1, 1);
    grid->setColumnStretch(3, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
}

void CVeskLoaderPrefs::OnInitDialog()
{
    zyn::Profile& profile = zyn::GetProfile();
    m_speed->setCurrentIndex(vesksettings::ReadSpeed(profile) == 400 ? 1 : 0);
    const std::uint32_t address = vesksettings::ReadSlaveAddress(profile);
    m_address->setText(QString::fromUtf8(CString::Formatted("%#x", address).GetString()));
}

bool CVeskLoaderPrefs::OnApply()
{
    const std::uint32_t address = zyn::StrToUL(m_address->text().toUtf8().constData());
    if (!vesksettings::IsValidSlaveAddress(address))
    {
        zyn::AfxMessageBox(vesksettings::kBadAddressText, zyn::MB_OK | zyn::MB_ICONERROR);
        m_address->setFocus();
        m_address->selectAll();
        return false;
    }
    zyn::Profile& profile = zyn::GetProfile();
    profile.WriteProfileInt(vesksettings::kSection, vesksettings::kAddressKey, static_cast<int>(address));
    profile.WriteProfileInt(vesksettings::kSection, vesksettings::kSpeedKey, m_speed->currentIndex() == 1 ? 400 : 100);
    return true;
}
