#include "links/core/LinkIdentity.h"

#include "links/core/I2CInterfaceType.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkInterfaceTable.h"
#include "links/serial/SerialPortPath.h"
#include "platform/CString.h"
#include "platform/settings/Profile.h"

namespace zyn
{
namespace
{
// The settings section whose "Port" a serial link of this type opens; null
// for links that are no serial port.
const char* SerialSectionOf(int typeCode)
{
    for (const LinkInterface& row : LinkInterfaces())
        if (row.typeCode == typeCode && (row.settings & LinkInterface::kPorts) != 0)
            return row.configureSection;
    return nullptr;
}

// Links that use one adapter whichever protocol they speak over it.
const char* AdapterOf(int typeCode)
{
    switch (typeCode)
    {
    case I2CTypeDeVaSys:
    case I2CTypeDeVaSysOrvane:
        return "DeVaSys adapter";
    case I2CTypeI2CPro:
    case I2CTypeI2CProOrvane:
        return "I2C Tools adapter";
    case I2CTypeCypressI2C:
    case I2CTypeCypressSPI:
        return "Cypress adapter";
    case I2CTypeVulUsb:
        return "Vul USB adapter";
    case I2CTypeTester:
        return "I2C tester";
    default:
        return nullptr;
    }
}
} // namespace

LinkIdentity LinkIdentityOf(int typeCode)
{
    const I2CLinkSettings settings = GetI2CSettings();
    if (typeCode == -1)
        typeCode = settings.interfaceType;
    if (settings.shareProjector)
        return {"shared", "the shared projector"};

    if (const char* section = SerialSectionOf(typeCode))
    {
        const int port = static_cast<int>(GetProfile().GetProfileInt(section, "Port", 1));
        const std::string path = SerialPortPath(port);
        const std::string com = CString::Formatted("COM%d", port).str();
        // Without a device behind the number the port is still the port.
        if (path.empty())
            return {"serial " + com, "serial port " + com};
        return {"serial " + path, "serial port " + com + " (" + path + ")"};
    }
    if (const char* adapter = AdapterOf(typeCode))
    {
        const std::string device =
            settings.deviceSelection.empty() ? std::string() : " " + settings.deviceSelection;
        return {std::string(adapter) + device, std::string("the ") + adapter + device};
    }
    // The native USB link (frame and HID mode, and every code without a class
    // of its own) and the Orvane USB link: one USB device.
    const std::string ids = CString::Formatted("%04x:%04x", settings.usbVendorId & 0xFFFF,
                                               settings.usbProductId & 0xFFFF)
                                .str();
    const std::string device = settings.deviceSelection.empty() ? std::string() : " at " + settings.deviceSelection;
    return {"usb " + ids + device, "the USB device " + ids + device};
}
} // namespace zyn
