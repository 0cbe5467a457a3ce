#pragma once

#include "app/options/COptionsPage.h"
#include "platform/CString.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Communications": the projector interface, chosen from a grouped list with
// exactly one row checked, and the few settings of the chosen interface (COM
// port, bus speed and debug logging of the adapters, USB ids). The interface
// and the USB ids go through the dialog's options copy; the ports, speeds and
// debug flags are written to the links' own sections when the Preferences
// dialog ends with OK. The configure buttons open the interfaces' own
// dialogs, which write their sections at once.
class CommPage : public COptionsPage
{
public:
    static constexpr int kTemplateId = 260; // the help index knows the page by it
    static constexpr int kInterfaceList = 393;
    static constexpr int kSettingsBox = 394;
    static constexpr int kPortList = 442;
    static constexpr int kConfigure = 404;
    static constexpr int kConfigureSpi = 405;
    static constexpr int kVendorLabel = 433;
    static constexpr int kVendor = 432;
    static constexpr int kProductLabel = 434;
    static constexpr int kProduct = 435;
    static constexpr int kSpeedLabel = 519;
    static constexpr int kSpeed = 520;
    static constexpr int kDebug = 453;
    static constexpr int kInstaller = 527;
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 32;
    // The driver installer, when one stands next to the program.
    static constexpr const char* kInstallerName = "DriverMgr";
    static constexpr const char* kMultipleDevicesWarning =
        "You have selected an interface which may have multiple devices.\r\n"
        " A dropdown list has beed added to the toolbar to select a device.";

    // `moduleFolder` is where the driver installer is looked for (ending
    // with '/'); empty means the program's own folder.
    explicit CommPage(QWidget* parent = nullptr, CString moduleFolder = CString());

    void OnInitDialog() override;
    // Stores the interface and the USB ids in the options, writes the ports,
    // speeds and debug flags, and shows the device toolbar for the Orvane USB
    // interface (hiding it for any other).
    bool OnApply() override;

    // The user's actions, as the controls trigger them.
    void SelectInterface(int index);
    void OnSpeedChanged(bool fromList);
    void OnDebugClicked();
    void OnPortSelChange();
    void OnConfigure();
    void OnConfigureSpi();
    void OnInstallDrivers();

    int GetCurrentInterface() const { return m_current; }
    // What the status bar was told when OK changed the link in use (empty
    // when it stayed).
    const CString& GetChangeText() const { return m_changeText; }
    // The speed (kHz) and debug flag the page holds for an adapter interface
    // (-1 for other interfaces).
    int GetSpeed(int index) const;
    int GetDebug(int index) const;
    // The COM port index (port number - 1) the page holds for a serial interface.
    int GetPortIndex(int index) const;
    const CString& GetInstallerPath() const { return m_installerPath; }

    // The speed text for a speed in kHz ("100 KHz", "1 MHz", ...).
    static CString SpeedText(unsigned kHz);
    // Reads a typed speed: a decimal number of kHz, or MHz when the first
    // character after it is 'M' or 'm'. False for any other character there.
    static bool ParseSpeed(const char* text, int& kHz);

private:
    struct Adapter
    {
        const char* section;
        int debug = 0;
        int speed = 100;
    };

    void ReadSettings();
    void FillInterfaceList();
    void SelectRow(QTreeWidgetItem* row, bool force);
    QTreeWidgetItem* RowOf(int index) const;
    void UpdateSettingsArea();
    void ScanPorts();
    void ShowSpeed(int kHz);
    void ToControls();
    void FromControls();
    Adapter* AdapterOf(int index);
    const Adapter* AdapterOf(int index) const;
    int* PortIndexOf(int index);

    CString m_moduleFolder;
    int m_current = 0;
    int m_active = 0; // the interface in use when the page opened or was last applied
    CString m_changeText;
    int m_serialPort = 0; // shared by the serial and the Orvane serial interface
    int m_genericPort = 0;
    int m_tumboPort = 0;
    Adapter m_devasys{"Devasys"};
    Adapter m_i2cPro{"I2CPro"};
    Adapter m_cyI2C{"CyUSBI2C"};
    Adapter m_cySPI{"CyUSBSPI"};
    // Exchanged with the controls.
    int m_debugCheck = 0;
    int m_speedIndex = -1;
    CString m_speedText;
    CString m_vendorText;
    CString m_productText;
    CString m_installerPath;
    // Set while the page changes the list's states itself.
    bool m_settingStates = false;

    QTreeWidget* m_list = nullptr;
    QGroupBox* m_settings = nullptr;
    QListWidget* m_ports = nullptr;
    QPushButton* m_configure = nullptr;
    QPushButton* m_configureSpi = nullptr;
    QLabel* m_vendorLabel = nullptr;
    QLineEdit* m_vendor = nullptr;
    QLabel* m_productLabel = nullptr;
    QLineEdit* m_product = nullptr;
    QLabel* m_speedLabel = nullptr;
    QComboBox* m_speed = nullptr;
    QCheckBox* m_debug = nullptr;
    QPushButton* m_installer = nullptr;
};
