#include "links/adapters/CyGPIO.h"

#include "links/adapters/CyUsbSerialApi.h"
#include "log/streams/tostream.h"

#include <string>

const char* CyGPIO::CyStatusText(int status)
{
    static constexpr const char* kTexts[] = {
        "Success",
        "Access of the API is denied for the application",
        "Driver initialisation failed",
        "Device information fetch failed",
        "Failed to open a device in the library",
        "One or more parameters sent to the API was invalid",
        "Request sent to USB Serial device failed",
        "Firmware download to the device failed",
        "Invalid Firmware signature in firmware file",
        "Invalid firmware",
        "Device disconnected",
        "Timed out while processing a user request",
        "Pipe halted while trying to transfer data",
        "OverFlow of buffer while trying to read/write data",
        "Device handle is invalid",
        "Error in Allocation of the resource inside the library",
        "I2C device busy",
        "I2C device NAK",
        "I2C bus arbitration error",
        "I2C bus error",
        "I2C bus is busy",
        "I2C master has sent a stop bit during a transaction",
        "API Failed because the SPI/UART status monitor thread already exists",
    };
    if (status < 0 || status >= static_cast<int>(std::size(kTexts)))
        return "Unknown status";
    return kTexts[status];
}

void CyGPIO::ErrorLine(const char* text)
{
    GetErrorStream() << LogError << text << LogNormal;
}

int CyGPIO::ConfigGpio(int)
{
    ErrorLine("Error: config GPIO failed - unsupported by Cypress\n");
    return 0;
}

int CyGPIO::GetGpioConfig(int* configuration)
{
    ErrorLine("Error: config GPIO failed - unsupported by Cypress\n");
    if (configuration != nullptr)
        *configuration = 0;
    return 0;
}

int CyGPIO::ReadGpio(int* levels)
{
    int value = 0;
    int result = 1;
    for (int pin = 0; pin < kPins; ++pin)
    {
        std::uint8_t level = 0;
        bool read = false;
        for (int attempt = 0; attempt < GetRetries() && GetApi().IsComplete(); ++attempt)
        {
            const int status = GetApi().CyGetGpioValue(GetHandle(), static_cast<std::uint8_t>(pin), &level);
            if (status == 0)
            {
                read = true;
                break;
            }
            ErrorLine(("Error: read GPIO " + std::to_string(pin) + " failed - " + CyStatusText(status) + "\n")
                          .c_str());
            Reopen();
            // A pin the bridge cannot read as GPIO (a parameter or request
            // failure) counts as low rather than as a failed read.
            if (status == 5 || status == 6)
            {
                level = 0;
                read = true;
                break;
            }
        }
        if (!read)
        {
            result = 0;
            level = 0;
        }
        GetTraceStream() << "Read GPIO " << pin << " = " << static_cast<int>(level) << "\n";
        if (level != 0)
            value |= 1 << pin;
    }
    if (levels != nullptr)
        *levels = value;
    return result;
}

int CyGPIO::WriteGpio(int levels, int mask)
{
    int result = 1;
    for (int bit = 0; bit < 32; ++bit)
    {
        if ((static_cast<unsigned>(mask) & (1u << bit)) == 0)
            continue;
        const std::uint8_t level = (static_cast<unsigned>(levels) & (1u << bit)) != 0 ? 1 : 0;
        GetTraceStream() << "Writing GPIO " << bit << " = " << static_cast<int>(level) << "\n";
        bool written = false;
        for (int attempt = 0; attempt < GetRetries() && GetApi().IsComplete(); ++attempt)
        {
            const int status = GetApi().CySetGpioValue(GetHandle(), static_cast<std::uint8_t>(bit), level);
            if (status == 0)
            {
                written = true;
                break;
            }
            ErrorLine((std::string("Error: write GPIO failed - ") + CyStatusText(status) + "\n").c_str());
            Reopen();
        }
        if (!written)
            result = 0;
    }
    return result;
}
