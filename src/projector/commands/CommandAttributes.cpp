#include "projector/commands/CommandAttributes.h"

#include "links/core/I2CInterfaceType.h"

#include <array>

namespace CommandAttributes
{
bool ParseBoolAttribute(const CString& name, const CString& text)
{
    if (text.CompareNoCase("yes") == 0 || text.CompareNoCase("true") == 0 || text.CompareNoCase("on") == 0 ||
        text == "1")
        return true;
    if (text.CompareNoCase("no") == 0 || text.CompareNoCase("false") == 0 || text.CompareNoCase("off") == 0 ||
        text == "0")
        return false;
    throw CString("Unrecognized attribute ") + name + " value: " + text;
}

int ParseDriverName(const CString& text)
{
    struct Driver
    {
        const char* name;
        int code;
    };
    static constexpr std::array kDrivers{
        Driver{"DeVaSys", I2CTypeDeVaSys},       Driver{"Serial", I2CTypeSerialBridge},
        Driver{"UART", I2CTypeSerialBridge},     Driver{"USB", I2CTypeUsbNative},
        Driver{"Test", I2CTypeTester},           Driver{"GenericSerial", I2CTypeGenericSerial},
        Driver{"USBI2CPRO", I2CTypeI2CPro},      Driver{"VULUSB", I2CTypeVulUsb},
        Driver{"Tumbo/DSI", I2CTypeTumboSerial}, Driver{"TumboBoard", I2CTypeTumboSerial},
    };
    for (const Driver& driver : kDrivers)
        if (text.CompareNoCase(driver.name) == 0)
            return driver.code;
    return -1;
}
} // namespace CommandAttributes
