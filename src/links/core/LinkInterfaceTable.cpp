#include "links/core/LinkInterfaceTable.h"

#include "links/core/I2CInterfaceType.h"

namespace
{
using S = LinkInterface::Settings;
using D = LinkInterface::Dialog;

constexpr const char* kDebugOnly = "Corvant/Debug only";
constexpr unsigned kAdapter = S::kSpeed | S::kDebug;
constexpr unsigned kSerialPort = S::kPorts | S::kConfigure;
constexpr unsigned kUsb = S::kUsbIds | S::kConfigure;

constexpr LinkInterface kInterfaces[] = {
    {"I2C Interfaces", "DeVaSys", "", kLinkDeVaSys, I2CTypeDeVaSys, "DeVaSys: USB-I2C/IO", kAdapter, D::None,
     nullptr},
    {"I2C Interfaces", "I2C Tools", "", kLinkI2CPro, I2CTypeI2CPro, "I2C Tools: USB-to-I2C Pro", kAdapter, D::None,
     nullptr},
    {"I2C Interfaces", "Cypress", "", kLinkCypressI2C, I2CTypeCypressI2C, "Cypress: USB-to-I2C",
     kAdapter | S::kConfigure, D::Cypress, "CyUSBI2C"},
    {"SPI Interfaces", "Cypress", "", kLinkCypressSPI, I2CTypeCypressSPI, "Cypress: USB-to-SPI",
     kAdapter | S::kConfigure | S::kConfigureSpi, D::Cypress, "CyUSBSPI"},
    {"USB Interfaces", "USB", "", kLinkUsb, I2CTypeUsbNative, "USB Device Identification", kUsb, D::Usb, "USB"},
    {"Serial/UART Interfaces", "Serial port", "", kLinkSerial, I2CTypeSerialBridge, "Port", kSerialPort, D::Serial,
     "Serial"},
    {"Orvane Interfaces", "USB", "", kLinkOrvaneUsb, I2CTypeUsbOrvane, "USB Device Identification", kUsb, D::Usb,
     "USB"},
    {"Orvane Interfaces", "Serial port", "", kLinkOrvaneSerial, I2CTypeOrvaneSerial, "Port", kSerialPort, D::Serial,
     "OrvaneSerial"},
    {"Orvane Interfaces", "DeVaSys", "", kLinkDeVaSysOrvane, I2CTypeDeVaSysOrvane, "DeVaSys: USB-I2C/IO", kAdapter,
     D::None, nullptr},
    {"Orvane Interfaces", "I2C Tools", "", kLinkI2CProOrvane, I2CTypeI2CProOrvane, "I2C Tools: USB-to-I2C Pro",
     kAdapter, D::None, nullptr},
    {"Miscellaneous Interfaces", "Vul USB", kDebugOnly, kLinkVulUsb, I2CTypeVulUsb, nullptr, S::kNoSettings,
     D::None, nullptr},
    {"Miscellaneous Interfaces", "TumboBoard Serial", kDebugOnly, kLinkTumboSerial, I2CTypeTumboSerial, "Port",
     kSerialPort, D::Serial, "Serial - TumboBoard"},
    {"Miscellaneous Interfaces", "Generic Serial", kDebugOnly, kLinkGenericSerial, I2CTypeGenericSerial, "Port",
     kSerialPort, D::Serial, "Serial - Generic"},
    {"Miscellaneous Interfaces", "Test driver", kDebugOnly, kLinkTester, I2CTypeTester, nullptr, S::kNoSettings,
     D::None, nullptr},
};
static_assert(std::size(kInterfaces) == kLinkInterfaceCount);
} // namespace

std::span<const LinkInterface> LinkInterfaces()
{
    return kInterfaces;
}

const LinkInterface* FindLinkInterface(int index)
{
    for (const LinkInterface& row : kInterfaces)
        if (row.index == index)
            return &row;
    return nullptr;
}

int LinkInterfaceIndexOfType(int typeCode)
{
    // The DeVaSys row builds code 3 itself; the HID mode code 10 has no row.
    for (const LinkInterface& row : kInterfaces)
        if (row.typeCode == typeCode)
            return row.index;
    return kLinkDeVaSys;
}
