#pragma once

// Our declarations of the USB-to-I2C Pro adapter library's entry points, as
// far as the transports use them. Plain C ABI; every address, sub-address,
// count and value is passed as a 32-bit integer holding the caller's value.

#include <cstdint>

extern "C"
{
    using I2CProGetFirmwareRevisionFn = std::uint8_t();
    using I2CProGetDllVersionFn = int();
    using I2CProGetNumberOfDevicesFn = int();
    using I2CProGetSerialNumbersFn = int(int* serials);
    using I2CProSelectBySerialNumberFn = int(int serial);
    using I2CProSetI2CFrequencyFn = int(int kHz); // answers the frequency used, in Hz
    using I2CProEnableI2CFn = int();
    using I2CProIgnoreAckFn = int(int ignore);
    using I2CProReadFn = std::uint8_t(int addr, int count, std::uint8_t* buffer, int stop);
    using I2CProReceiveByteFn = std::uint8_t(int addr, std::uint8_t* value);
    using I2CProWriteArrayFn = std::uint8_t(int addr, int subaddr, int count, const std::uint8_t* data);
    using I2CProWriteByteFn = std::uint8_t(int addr, int subaddr, int value);
    using I2CProShutdownFn = void();
    using I2CProUncalledFn = int();
}
