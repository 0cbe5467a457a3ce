#include "links/orvane/OrvaneToolbar.h"

#include "links/core/I2CInterfaceType.h"
#include "links/core/I2CLinkSettings.h"
#include "links/usb/ZynUsb.h"
#include "log/streams/tostream.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"

#include <QComboBox>
#include <QMainWindow>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace
{
constexpr const char* kSettings = "Settings";
// Where the combo box ends, from the bar's left edge, as the bar always had it.
constexpr int kComboRight = 320;
} // namespace

OrvaneToolbar::OrvaneToolbar(QWidget* parent, DefaultIds defaults, zyn::CommandTarget* route)
    : QToolBar(QString::fromUtf8(kTitle), parent), m_defaults(defaults), m_route(route)
{
    setObjectName(QStringLiteral("Bar%1").arg(kBarId));
    zyn::SetControlId(*this, kBarId);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAllowedAreas(Qt::AllToolBarAreas);
    setMovable(true);
    setIconSize(QSize(16, 15));

    m_refresh = zyn::MakeCommandAction(this, kRefreshCommand, "Satellite");
    m_refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_refresh->setToolTip(QStringLiteral("Click to refresh the device list."));
    m_refresh->setStatusTip(m_refresh->toolTip());
    if (m_route != nullptr)
        zyn::ConnectCommand(*m_refresh, *m_route, this);
    else
        connect(m_refresh, &QAction::triggered, this, [this] { OnRefreshDevices(); });
    addAction(m_refresh);

    m_combo = new QComboBox(this); // owned by the bar
    zyn::SetControlId(*m_combo, kDeviceComboId);
    m_combo->setObjectName(QStringLiteral("OrvaneDeviceCombo"));
    m_combo->setToolTip(QStringLiteral("Click to select a device to connect with."));
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    addWidget(m_combo);
    // Only a choice the user makes is a selection: refilling the box is not.
    connect(m_combo, &QComboBox::activated, this,
            [this](int)
            {
                if (m_route != nullptr)
                    zyn::DispatchCommand(*m_route, static_cast<std::uint32_t>(kDeviceComboId));
                else
                    OnDeviceSelChange();
            });
}

OrvaneToolbar::~OrvaneToolbar() = default;

bool OrvaneToolbar::Create(QMainWindow& frame)
{
    if (m_created)
        return false;
    m_created = true;
    frame.addToolBar(Qt::TopToolBarArea, this);
    // The box stands a few pixels right of the button and reaches as far
    // right as it always has.
    const QWidget* button = widgetForAction(m_refresh);
    const int buttonRight = button != nullptr ? button->sizeHint().width() : 0;
    m_combo->setFixedWidth(std::max(kComboRight - buttonRight, 120));

    const zyn::Profile& profile = zyn::GetProfile();
    if (profile.GetProfileInt(kSettings, "I2CInterface", 0) != I2CTypeUsbOrvane)
    {
        hide();
        return true;
    }
    std::vector<std::string> names;
    m_combo->clear();
    if (!ListDevices(names))
        return true;
    if (names.front().empty())
    {
        // A device whose name cannot be read must not stop the start-up: the
        // list stays empty and the user can refresh it later.
        tostream errors("USB Errors");
        errors << LogError << "Error: The name of the first Orvane USB device cannot be read." << LogNormal
               << std::endl;
        return true;
    }
    for (const std::string& name : names)
        m_combo->addItem(QString::fromStdString(name));
    m_combo->setCurrentIndex(0);
    Choose(names.front());
    return true;
}

bool OrvaneToolbar::ListDevices(std::vector<std::string>& names) const
{
    const zyn::Profile& profile = zyn::GetProfile();
    const int vendorId = static_cast<int>(profile.GetProfileInt(kSettings, "USBVendorId", m_defaults.vendorId));
    const int productId = static_cast<int>(profile.GetProfileInt(kSettings, "USBProductId", m_defaults.productId));
    ZynUsbDeviceList* devices = nullptr;
    if (!ZynUsbListDevices(&devices, vendorId, productId) || devices == nullptr)
        return false;
    for (const ZynUsbDeviceEntry& device : *devices)
        names.push_back(device.location);
    return !names.empty();
}

void OrvaneToolbar::Choose(const std::string& name)
{
    m_selected = name;
    SetI2CDeviceSelection(m_selected);
}

bool OrvaneToolbar::Show(bool show)
{
    setVisible(show);
    if (show && m_combo->count() > 0)
        m_combo->setCurrentIndex(0);
    return true;
}

bool OrvaneToolbar::FillDeviceList()
{
    std::vector<std::string> names;
    m_combo->clear();
    if (!ListDevices(names))
        return true;
    int chosen = -1;
    for (const std::string& name : names)
    {
        if (name == m_selected && chosen < 0)
            chosen = m_combo->count();
        m_combo->addItem(QString::fromStdString(name));
    }
    m_combo->setCurrentIndex(chosen);
    return true;
}

bool OrvaneToolbar::OnDeviceSelChange()
{
    const int index = m_combo->currentIndex();
    if (index < 0)
        return false;
    Choose(m_combo->itemText(index).toStdString());
    return true;
}

bool OrvaneToolbar::OnRefreshDevices()
{
    return FillDeviceList();
}

void OrvaneToolbar::OnDeviceChange(bool)
{
    FillDeviceList();
}
