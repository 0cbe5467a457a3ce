#include "app/options/CommPage.h"

#include "app/options/COptions.h"
#include "app/options/ConfigureCypressDlg.h"
#include "app/options/ConfigureSPIDlg.h"
#include "app/options/ConfigureSerialDlg.h"
#include "app/options/ConfigureUSBDlg.h"
#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameHost.h"
#include "app/shell/ModuleDirectory.h"
#include "app/widgets/DialogData.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkInterfaceTable.h"
#include "links/core/LinkStreams.h"
#include "links/serial/SerialPortPath.h"
#include "links/serial/SerialPortProbe.h"
#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/settings/Profile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
using dialogdata::Make;

constexpr int kIfaceColumnWidth = 150;
constexpr int kFieldWidth = 120;
constexpr int kPortListHeight = 88; // six ports
constexpr int kPortRole = Qt::UserRole;
constexpr int kIndexRole = Qt::UserRole;

// Shows the wait cursor while the settings area is rebuilt (the port scan
// opens up to 32 devices).
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

bool IsInterfaceRow(const QTreeWidgetItem* item)
{
    return item && item->parent() != nullptr;
}

const char* PortNote(zyn::SerialPortState state)
{
    switch (state)
    {
    case zyn::SerialPortState::NotFound:
        return "\t(Not found)";
    case zyn::SerialPortState::InUse:
        return "\t(In-use)";
    case zyn::SerialPortState::NoPermission:
        return "\t(Permission denied)";
    case zyn::SerialPortState::Unknown:
        return "\t(?)";
    case zyn::SerialPortState::Free:
    case zyn::SerialPortState::NotAPort:
        break;
    }
    return "";
}
} // namespace

CommPage::CommPage(QWidget* parent, CString moduleFolder)
    : COptionsPage(QStringLiteral("Communications"), parent), m_moduleFolder(std::move(moduleFolder))
{
    zyn::SetControlId(*this, kTemplateId);
    auto* interfaces = new QGroupBox(QStringLiteral("Projector Interface"), this);
    m_list = Make<QTreeWidget>(interfaces, kInterfaceList);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("Iface"), QStringLiteral("Note")});
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->header()->setStretchLastSection(true);
    m_list->header()->setSectionsMovable(false);
    m_list->setColumnWidth(0, kIfaceColumnWidth);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    auto* interfacesLayout = new QVBoxLayout(interfaces);
    interfacesLayout->addWidget(m_list);

    m_settings = Make<QGroupBox>(this, kSettingsBox, "Port");
    m_ports = Make<QListWidget>(m_settings, kPortList);
    m_ports->setSelectionMode(QAbstractItemView::SingleSelection);
    m_configure = Make<QPushButton>(m_settings, kConfigure, "&Configure...");
    m_configureSpi = Make<QPushButton>(m_settings, kConfigureSpi, "&Configure SPI...");
    m_vendorLabel = Make<QLabel>(m_settings, kVendorLabel, "&Vendor:");
    m_vendor = Make<QLineEdit>(m_settings, kVendor);
    m_vendorLabel->setBuddy(m_vendor);
    m_productLabel = Make<QLabel>(m_settings, kProductLabel, "P&roduct:");
    m_product = Make<QLineEdit>(m_settings, kProduct);
    m_productLabel->setBuddy(m_product);
    m_speedLabel = Make<QLabel>(m_settings, kSpeedLabel, "Speed:");
    m_speed = Make<QComboBox>(m_settings, kSpeed);
    m_speed->setEditable(true);
    m_speed->setInsertPolicy(QComboBox::NoInsert);
    m_speedLabel->setBuddy(m_speed);
    m_debug = Make<QCheckBox>(m_settings, kDebug, "Enable Debug Logging");
    for (QPushButton* button : {m_configure, m_configureSpi})
        button->setAutoDefault(false);

    auto* fields = new QGridLayout;
    fields->addWidget(m_vendorLabel, 0, 0);
    fields->addWidget(m_vendor, 0, 1);
    fields->addWidget(m_productLabel, 1, 0);
    fields->addWidget(m_product, 1, 1);
    fields->addWidget(m_speedLabel, 2, 0);
    fields->addWidget(m_speed, 2, 1);
    fields->addWidget(m_debug, 3, 0, 1, 3);
    fields->setColumnStretch(2, 1);
    for (QWidget* field : {static_cast<QWidget*>(m_vendor), static_cast<QWidget*>(m_product),
                           static_cast<QWidget*>(m_speed)})
        field->setFixedWidth(kFieldWidth);
    m_ports->setFixedHeight(kPortListHeight);
    auto* left = new QVBoxLayout;
    left->addWidget(m_ports);
    left->addLayout(fields);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(m_configure);
    right->addWidget(m_configureSpi);
    right->addStretch(1);
    auto* settingsLayout = new QHBoxLayout(m_settings);
    settingsLayout->addLayout(left, 1);
    settingsLayout->addLayout(right);

    m_installer = Make<QPushButton>(this, kInstaller, "Install/Uninstall Device Drivers...");
    m_installer->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_installer);
    bottom->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(interfaces, 1);
    layout->addWidget(m_settings);
    layout->addLayout(bottom);

    connect(m_list, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int)
            {
                if (!m_settingStates && IsInterfaceRow(item))
                    SelectRow(item, false);
            });
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*)
            {
                if (!m_settingStates && IsInterfaceRow(item))
                    SelectRow(item, false);
            });
    connect(m_ports, &QListWidget::currentRowChanged, this, [this] { OnPortSelChange(); });
    connect(m_speed, &QComboBox::activated, this, [this] { OnSpeedChanged(true); });
    connect(m_speed->lineEdit(), &QLineEdit::textEdited, this, [this] { OnSpeedChanged(false); });
    connect(m_debug, &QCheckBox::clicked, this, [this] { OnDebugClicked(); });
    connect(m_configure, &QPushButton::clicked, this, [this] { OnConfigure(); });
    connect(m_configureSpi, &QPushButton::clicked, this, [this] { OnConfigureSpi(); });
    connect(m_installer, &QPushButton::clicked, this, [this] { OnInstallDrivers(); });
}

CommPage::Adapter* CommPage::AdapterOf(int index)
{
    return const_cast<Adapter*>(std::as_const(*this).AdapterOf(index));
}

const CommPage::Adapter* CommPage::AdapterOf(int index) const
{
    switch (index)
    {
    case kLinkDeVaSys:
    case kLinkDeVaSysOrvane:
        return &m_devasys;
    case kLinkI2CPro:
    case kLinkI2CProOrvane:
        return &m_i2cPro;
    case kLinkCypressI2C:
        return &m_cyI2C;
    case kLinkCypressSPI:
        return &m_cySPI;
    default:
        return nullptr;
    }
}

int* CommPage::PortIndexOf(int index)
{
    switch (index)
    {
    case kLinkSerial:
    case kLinkOrvaneSerial:
        return &m_serialPort;
    case kLinkGenericSerial:
        return &m_genericPort;
    case kLinkTumboSerial:
        return &m_tumboPort;
    default:
        return nullptr;
    }
}

int CommPage::GetSpeed(int index) const
{
    const Adapter* adapter = AdapterOf(index);
    return adapter ? adapter->speed : -1;
}

int CommPage::GetDebug(int index) const
{
    const Adapter* adapter = AdapterOf(index);
    return adapter ? adapter->debug : -1;
}

int CommPage::GetPortIndex(int index) const
{
    int* port = const_cast<CommPage*>(this)->PortIndexOf(index);
    return port ? *port : -1;
}

void CommPage::ReadSettings()
{
    const zyn::Profile& profile = zyn::GetProfile();
    auto read = [&](const char* section, const char* entry, int fallback)
    { return static_cast<int>(profile.GetProfileInt(section, entry, fallback)); };
    m_serialPort = read("Serial", "Port", 1) - 1;
    m_genericPort = read("Serial - Generic", "Port", 1) - 1;
    m_tumboPort = read("Serial - TumboBoard", "Port", 1) - 1;
    for (Adapter* adapter : {&m_i2cPro, &m_devasys, &m_cyI2C, &m_cySPI})
        adapter->debug = read(adapter->section, "Debug", 0);
    for (Adapter* adapter : {&m_i2cPro, &m_devasys, &m_cyI2C, &m_cySPI})
        adapter->speed = read(adapter->section, "Speed", 100);
}

void CommPage::OnInitDialog()
{
    ReadSettings();

    const CString folder = m_moduleFolder.IsEmpty() ? GetModuleDirectory() : m_moduleFolder;
    m_installerPath = folder + kInstallerName;
    const QFileInfo installer(m_installerPath.ToQString());
    m_installer->setVisible(installer.isFile() && installer.isExecutable());

    m_speed->clear();
    m_speed->addItem(QStringLiteral("100 KHz"));
    m_speed->addItem(QStringLiteral("400 KHz"));

    FillInterfaceList();

    if (const COptions* options = GetOptions())
    {
        m_vendorText = CString::Formatted("%#x", static_cast<unsigned>(options->GetUSBVendorId()));
        m_productText = CString::Formatted("%#x", static_cast<unsigned>(options->GetUSBProductId()));
    }
    // The row checked is the link in use, which is the stored one unless this
    // run was started on another (the demo's tester).
    QTreeWidgetItem* row = RowOf(LinkInterfaceIndexOfType(GetI2CSettings().interfaceType));
    // A stored link this program cannot build opens on the first choice.
    if (!row)
        row = RowOf(kLinkDeVaSys);
    if (!row && m_list->topLevelItemCount() > 0 && m_list->topLevelItem(0)->childCount() > 0)
        row = m_list->topLevelItem(0)->child(0);
    if (row)
    {
        SelectRow(row, true);
    }
    else
    {
        UpdateSettingsArea();
        ToControls();
    }
    m_active = m_current;
    m_list->setFocus();
}

void CommPage::FillInterfaceList()
{
    const QSignalBlocker block(m_list);
    m_list->clear();
    const I2CDriverTable& drivers = I2CDriverTable::Instance();
    QTreeWidgetItem* group = nullptr;
    for (const LinkInterface& entry : LinkInterfaces())
    {
        // Only links this program can build are offered: any other choice
        // would quietly become the native USB link.
        if (!drivers.Has(entry.typeCode))
            continue;
        const QString groupName = QString::fromUtf8(entry.group);
        if (!group || group->text(0) != groupName)
        {
            group = new QTreeWidgetItem(m_list, {groupName});
            group->setFlags(Qt::ItemIsEnabled);
            group->setFirstColumnSpanned(true);
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            group->setExpanded(true);
        }
        auto* row = new QTreeWidgetItem(group, {QString::fromUtf8(entry.name), QString::fromUtf8(entry.note)});
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setData(0, kIndexRole, entry.index);
        row->setCheckState(0, Qt::Unchecked);
    }
    m_list->expandAll();
    // Wide enough for the longest name in this font, the check box and the indent.
    m_list->resizeColumnToContents(0);
    m_list->setColumnWidth(0, std::max(kIfaceColumnWidth, m_list->columnWidth(0)));
}

QTreeWidgetItem* CommPage::RowOf(int index) const
{
    for (int g = 0; g < m_list->topLevelItemCount(); ++g)
    {
        QTreeWidgetItem* group = m_list->topLevelItem(g);
        for (int r = 0; r < group->childCount(); ++r)
            if (group->child(r)->data(0, kIndexRole).toInt() == index)
                return group->child(r);
    }
    return nullptr;
}

void CommPage::SelectInterface(int index)
{
    if (QTreeWidgetItem* row = RowOf(index))
        SelectRow(row, false);
}

void CommPage::SelectRow(QTreeWidgetItem* chosen, bool force)
{
    m_settingStates = true;
    for (int g = 0; g < m_list->topLevelItemCount(); ++g)
    {
        QTreeWidgetItem* group = m_list->topLevelItem(g);
        for (int r = 0; r < group->childCount(); ++r)
        {
            QTreeWidgetItem* row = group->child(r);
            const bool isChosen = row == chosen;
            row->setCheckState(0, isChosen ? Qt::Checked : Qt::Unchecked);
            row->setSelected(isChosen);
        }
    }
    m_list->setCurrentItem(chosen);
    m_list->scrollToItem(chosen);
    const int index = chosen->data(0, kIndexRole).toInt();
    if (force || index != m_current)
    {
        const WaitCursor wait;
        m_current = index;
        UpdateSettingsArea();
        ToControls();
    }
    m_settingStates = false;
}

void CommPage::UpdateSettingsArea()
{
    const QList<QWidget*> area = {m_settings,     m_ports,  m_configure,     m_configureSpi, m_vendorLabel,
                                  m_vendor,       m_productLabel, m_product, m_debug,        m_speedLabel,
                                  m_speed};
    for (QWidget* widget : area)
        widget->hide();

    const LinkInterface* entry = FindLinkInterface(m_current);
    if (!entry || !entry->settingsTitle || !RowOf(m_current))
        return;
    m_settings->setTitle(QString::fromUtf8(entry->settingsTitle));
    m_settings->show();
    const unsigned settings = entry->settings;
    m_ports->setVisible(settings & LinkInterface::kPorts);
    m_configure->setVisible(settings & LinkInterface::kConfigure);
    m_configureSpi->setVisible(settings & LinkInterface::kConfigureSpi);
    for (QWidget* widget : {static_cast<QWidget*>(m_vendorLabel), static_cast<QWidget*>(m_vendor),
                            static_cast<QWidget*>(m_productLabel), static_cast<QWidget*>(m_product)})
        widget->setVisible(settings & LinkInterface::kUsbIds);
    m_speedLabel->setVisible(settings & LinkInterface::kSpeed);
    m_speed->setVisible(settings & LinkInterface::kSpeed);
    m_debug->setVisible(settings & LinkInterface::kDebug);

    if (const Adapter* adapter = AdapterOf(m_current))
    {
        ShowSpeed(adapter->speed);
        m_debugCheck = adapter->debug;
    }
    if (settings & LinkInterface::kPorts)
        ScanPorts();
}

void CommPage::ScanPorts()
{
    // One look at the device folder for all numbers.
    const zyn::SerialDeviceFolder ports;
    std::vector<CString> denied;
    m_ports->setUpdatesEnabled(false);
    {
        const QSignalBlocker block(m_ports);
        m_ports->clear();
        for (int port = kFirstPort; port <= kLastPort; ++port)
        {
            const std::string path = ports.PathOf(port);
            const zyn::SerialPortState state =
                path.empty() ? zyn::SerialPortState::NotFound : zyn::ProbeSerialDevice(path);
            if (state == zyn::SerialPortState::NotAPort)
                continue;
            if (state == zyn::SerialPortState::NoPermission)
                denied.push_back(CString::Formatted("COM%d: ", port) + zyn::SerialPermissionText(path).c_str());
            auto* entry = new QListWidgetItem(QStringLiteral("COM%1:").arg(port) + QString::fromUtf8(PortNote(state)),
                                              m_ports);
            // Ports that are not there have no entry, so the row is not the number.
            entry->setData(kPortRole, port);
        }
    }
    m_ports->setUpdatesEnabled(true);
    m_ports->update();
    if (!denied.empty())
    {
        const std::unique_ptr<tostream> errors = zyn::MakeLinkStream(nullptr, "Serial Errors");
        for (const CString& line : denied)
            *errors << LogWarning << line << LogNormal << std::endl;
    }
}

void CommPage::ShowSpeed(int kHz)
{
    const unsigned speed = static_cast<unsigned>(kHz);
    m_speedIndex = speed == 100 ? 0 : (speed == 400 ? 1 : -1);
    m_speedText = SpeedText(speed);
}

CString CommPage::SpeedText(unsigned kHz)
{
    if (kHz < 1000 || kHz % 1000 != 0)
        return CString::Formatted("%u KHz", kHz);
    return CString::Formatted("%u MHz", kHz / 1000);
}

bool CommPage::ParseSpeed(const char* text, int& kHz)
{
    const zyn::ParsedInteger parsed = zyn::ParseUnsigned(text, 10);
    if (parsed.end == text)
        return false;
    // Only the first character after the number counts.
    switch (*parsed.end)
    {
    case '\0':
    case ' ':
    case 'K':
    case 'k':
        kHz = static_cast<int>(parsed.bits);
        return true;
    case 'M':
    case 'm':
        kHz = static_cast<int>(parsed.bits * 1000u);
        return true;
    default:
        return false;
    }
}

void CommPage::ToControls()
{
    const QSignalBlocker blockSpeed(m_speed);
    const QSignalBlocker blockDebug(m_debug);
    const QSignalBlocker blockPorts(m_ports);
    m_debug->setChecked(m_debugCheck != 0);
    m_speed->setCurrentIndex(m_speedIndex);
    if (m_speedIndex < 0)
        m_speed->setEditText(m_speedText.ToQString());
    m_vendor->setText(m_vendorText.ToQString());
    m_product->setText(m_productText.ToQString());
    if (const int* port = PortIndexOf(m_current))
    {
        int row = -1;
        for (int i = 0; i < m_ports->count(); ++i)
            if (m_ports->item(i)->data(kPortRole).toInt() == *port + 1)
                row = i;
        m_ports->setCurrentRow(row);
    }
}

void CommPage::FromControls()
{
    m_debugCheck = m_debug->isChecked() ? 1 : 0;
    m_speedText = CString::FromQString(m_speed->currentText());
    // A typed text counts as the list's item only when it is that item's text.
    m_speedIndex = m_speed->findText(m_speed->currentText(), Qt::MatchExactly);
    m_vendorText = CString::FromQString(m_vendor->text());
    m_productText = CString::FromQString(m_product->text());
}

void CommPage::OnSpeedChanged(bool fromList)
{
    QLineEdit* edit = m_speed->lineEdit();
    const int cursor = edit->cursorPosition();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = edit->selectedText().size();

    FromControls();
    if (fromList)
        m_speedIndex = m_speed->currentIndex();
    int speed = 0;
    if (m_speedIndex == 0)
        speed = 100;
    else if (m_speedIndex == 1)
        speed = 400;
    else if (!ParseSpeed(m_speedText.GetString(), speed))
        return;
    Adapter* adapter = AdapterOf(m_current);
    if (adapter)
        adapter->speed = speed;
    ShowSpeed(speed);
    ToControls();

    if (selectionStart >= 0)
        edit->setSelection(selectionStart, selectionLength);
    else
        edit->setCursorPosition(cursor);
}

void CommPage::OnDebugClicked()
{
    FromControls();
    if (Adapter* adapter = AdapterOf(m_current))
        adapter->debug = m_debugCheck;
}

void CommPage::OnPortSelChange()
{
    QListWidgetItem* entry = m_ports->currentItem();
    int* port = PortIndexOf(m_current);
    if (entry && port)
        *port = entry->data(kPortRole).toInt() - 1;
}

void CommPage::OnConfigure()
{
    FromControls();
    const LinkInterface* entry = FindLinkInterface(m_current);
    if (!entry)
        return;
    switch (entry->configure)
    {
    case LinkInterface::Dialog::Serial:
    {
        ConfigureSerialDlg::Kind kind = ConfigureSerialDlg::Kind::SerialPort;
        if (m_current == kLinkOrvaneSerial)
            kind = ConfigureSerialDlg::Kind::OrvaneSerial;
        else if (m_current == kLinkGenericSerial)
            kind = ConfigureSerialDlg::Kind::GenericSerial;
        else if (m_current == kLinkTumboSerial)
            kind = ConfigureSerialDlg::Kind::TumboSerial;
        ConfigureSerialDlg dialog(this, kind);
        dialog.DoModal();
        break;
    }
    case LinkInterface::Dialog::Usb:
    {
        ConfigureUSBDlg dialog(this);
        dialog.DoModal();
        break;
    }
    case LinkInterface::Dialog::Cypress:
    {
        ConfigureCypressDlg dialog(this, entry->configureSection);
        dialog.DoModal();
        break;
    }
    case LinkInterface::Dialog::None:
        break;
    }
}

void CommPage::OnConfigureSpi()
{
    if (m_current != kLinkCypressSPI)
        return;
    FromControls();
    ConfigureSPIDlg dialog(this, "CyUSBSPI");
    dialog.DoModal();
}

void CommPage::OnInstallDrivers()
{
    // Started as a program of its own, by its full path and without a shell.
    if (!QProcess::startDetached(m_installerPath.ToQString(), {}))
        zyn::AfxMessageBox("Cannot execute DriverMgr.exe", zyn::MB_OK | zyn::MB_ICONERROR);
}

bool CommPage::OnApply()
{
    FromControls();

    const LinkInterface* entry = FindLinkInterface(m_current);
    CProjMgrApp* app = CProjMgrApp::Get();
    zyn::IMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    if (frame)
        frame->ShowDeviceToolBar(false);
    if (m_current == kLinkOrvaneUsb)
    {
        if (frame)
            frame->ShowDeviceToolBar(true);
        zyn::AfxMessageBox(kMultipleDevicesWarning, zyn::MB_OK | zyn::MB_ICONWARNING);
    }
    COptions* options = GetOptions();
    m_changeText.Empty();
    // An unchanged choice leaves the link in use as it is, also when it is
    // not the stored one.
    if (entry && m_current != m_active)
    {
        if (options)
            options->SetI2CInterface(entry->typeCode);
        SetI2CInterfaceType(entry->typeCode);
        m_active = m_current;
        m_changeText = CString("Projector interface: ") + entry->name + " (" + entry->group + ")";
        if (frame)
            frame->SetStatusText(m_changeText);
    }

    zyn::Profile& profile = zyn::GetProfile();
    profile.WriteProfileInt("Serial", "Port", m_serialPort + 1);
    profile.WriteProfileInt("OrvaneSerial", "Port", m_serialPort + 1);
    profile.WriteProfileInt("Serial - Generic", "Port", m_genericPort + 1);
    profile.WriteProfileInt("Serial - TumboBoard", "Port", m_tumboPort + 1);
    for (const Adapter* adapter : {&m_i2cPro, &m_devasys, &m_cyI2C, &m_cySPI})
        profile.WriteProfileInt(adapter->section, "Debug", adapter->debug);
    for (const Adapter* adapter : {&m_i2cPro, &m_devasys, &m_cyI2C, &m_cySPI})
        profile.WriteProfileInt(adapter->section, "Speed", adapter->speed);

    if (options)
    {
        // "0x" hexadecimal, a leading 0 octal, else decimal, as typed.
        options->SetUSBVendorId(static_cast<int>(zyn::StrToUL(m_vendorText.GetString(), nullptr, 0)));
        options->SetUSBProductId(static_cast<int>(zyn::StrToUL(m_productText.GetString(), nullptr, 0)));
        SetUSBIds(options->GetUSBVendorId(), options->GetUSBProductId());
    }
    return true;
}
