#pragma once

#include <span>

// The projector interfaces the user chooses from on the communications page,
// in the order of the page's list. The interface index is the page's own
// number for a row (stored nowhere); the type code is what "I2CInterface"
// stores and CreateI2CDriver builds from. The two differ, so stored settings
// never depend on the list order.
struct LinkInterface
{
    // What the settings area under the list shows for the row.
    enum Settings : unsigned
    {
        kNoSettings = 0,
        kPorts = 1 << 0,        // the COM port list
        kConfigure = 1 << 1,    // "&Configure..."
        kConfigureSpi = 1 << 2, // "&Configure SPI..."
        kUsbIds = 1 << 3,       // vendor and product id
        kSpeed = 1 << 4,        // bus speed
        kDebug = 1 << 5,        // "Enable Debug Logging"
    };
    // The dialog "&Configure..." opens.
    enum class Dialog
    {
        None,
        Serial,
        Usb,
        Cypress,
    };

    const char* group;
    const char* name;
    const char* note;
    int index;
    int typeCode;
    const char* settingsTitle; // null: the whole settings area stays hidden
    unsigned settings;
    Dialog configure;
    const char* configureSection; // the settings section that dialog edits
};

// Interface indices with a meaning of their own on the page.
inline constexpr int kLinkDeVaSys = 0;
inline constexpr int kLinkI2CPro = 1;
inline constexpr int kLinkDeVaSysOrvane = 2;
inline constexpr int kLinkI2CProOrvane = 3;
inline constexpr int kLinkSerial = 4;
inline constexpr int kLinkOrvaneSerial = 5;
inline constexpr int kLinkUsb = 6;
inline constexpr int kLinkOrvaneUsb = 7;
inline constexpr int kLinkVulUsb = 8;
inline constexpr int kLinkGenericSerial = 9;
inline constexpr int kLinkTester = 10;
inline constexpr int kLinkTumboSerial = 11;
inline constexpr int kLinkCypressI2C = 12;
inline constexpr int kLinkCypressSPI = 13;
inline constexpr int kLinkInterfaceCount = 14;

// The fourteen rows in list order.
std::span<const LinkInterface> LinkInterfaces();
// The row of an interface index; null outside 0..13.
const LinkInterface* FindLinkInterface(int index);
// The interface index the page opens on for a stored type code: the row that
// builds that code, else the DeVaSys row (codes without a row of their own,
// such as the HID mode of the native USB link, and unknown codes).
int LinkInterfaceIndexOfType(int typeCode);
