#include "flash/vesk/VeskLoaderSettings.h"

#include "flash/vesk/VeskChipAccess.h"
#include "platform/settings/Profile.h"

namespace vesksettings
{
int ReadSpeed(zyn::Profile& profile)
{
    const auto speed = static_cast<int>(profile.GetProfileInt(kSection, kSpeedKey, kDefaultSpeed));
    profile.WriteProfileInt(kSection, kSpeedKey, speed);
    return speed;
}

std::uint32_t ReadSlaveAddress(zyn::Profile& profile)
{
    const std::uint32_t address = profile.GetProfileInt(kSection, kAddressKey, VeskChipAccess::kDefaultAddress);
    profile.WriteProfileInt(kSection, kAddressKey, static_cast<int>(address));
    return address;
}

bool IsValidSlaveAddress(std::uint32_t address)
{
    return address >= 0x02 && address <= 0xFE && (address & 1) == 0;
}
} // namespace vesksettings
