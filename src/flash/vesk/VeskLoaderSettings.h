#pragma once

#include <cstdint>

namespace zyn
{
class Profile;
}

// The settings of section "VeskLoader" that the download reads: the I2C
// speed set on the link and the ASIC's address. Reading one writes it back,
// so the settings file shows what is in use.
namespace vesksettings
{
inline constexpr const char* kSection = "VeskLoader";
inline constexpr const char* kSpeedKey = "I2CDeviceSpeed";
inline constexpr const char* kAddressKey = "I2CSlaveAddr";
inline constexpr int kDefaultSpeed = 100;

int ReadSpeed(zyn::Profile& profile);
std::uint32_t ReadSlaveAddress(zyn::Profile& profile);

// An 8-bit write address: even (bit 0 is the read flag) and neither the
// general call 0x00 nor beyond a byte. Anything else would send the
// download to another device.
bool IsValidSlaveAddress(std::uint32_t address);
inline constexpr const char* kBadAddressText =
    "The slave address must be an even I2C address from 0x02 to 0xFE.";
} // namespace vesksettings
