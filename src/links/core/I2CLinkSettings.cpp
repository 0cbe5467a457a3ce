#include "links/core/I2CLinkSettings.h"

#include "links/core/I2C.h"
#include "links/core/LinkClaims.h"
#include "links/core/WaitDeferralHook.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
struct Registry
{
    I2CLinkSettings settings;
    std::vector<I2CSettingsListener*> listeners;
    zyn::LinkClaims claims;
    // Listeners to be told once the GUI thread's wait has ended.
    bool notifyPutOff = false;
};

Registry& Instance()
{
    static Registry registry;
    return registry;
}
} // namespace

zyn::LinkClaims& GetLinkClaims()
{
    return Instance().claims;
}

I2CLinkSettings GetI2CSettings()
{
    return Instance().settings;
}

void SetI2CSettings(int interfaceType, int port, int timeout, int speed)
{
    I2CLinkSettings& s = Instance().settings;
    s.interfaceType = interfaceType;
    s.port = port;
    s.timeout = timeout;
    s.speed = speed;
}

void SetI2CInterfaceType(int interfaceType)
{
    Instance().settings.interfaceType = interfaceType;
}

void SetI2CPort(int port)
{
    Instance().settings.port = port;
}

void SetI2CTimeout(int timeout)
{
    Instance().settings.timeout = timeout;
}

void SetI2CSpeedSetting(int speed)
{
    Instance().settings.speed = speed;
    NotifyI2CSettingsListeners();
}

void SetUSBIds(int vendorId, int productId)
{
    Instance().settings.usbVendorId = vendorId;
    Instance().settings.usbProductId = productId;
    NotifyI2CSettingsListeners();
}

void SetShareProjector(int share)
{
    Instance().settings.shareProjector = share;
    NotifyI2CSettingsListeners();
}

void SetI2CDeviceSelection(std::string selection)
{
    Instance().settings.deviceSelection = std::move(selection);
    NotifyI2CSettingsListeners();
}

void AddI2CSettingsListener(I2CSettingsListener* listener)
{
    Instance().listeners.push_back(listener);
}

void RemoveI2CSettingsListener(I2CSettingsListener* listener)
{
    auto& list = Instance().listeners;
    auto it = std::find(list.begin(), list.end(), listener);
    if (it != list.end())
        list.erase(it);
}

void NotifyI2CSettingsListeners()
{
    // A listener replaces its link when told. Under a wait of the application
    // the code that waits may be in a transaction on that link, or go on with
    // it after the wait: the listeners are told once the wait has ended, once
    // for every change made meanwhile.
    zyn::WaitDeferralHook* waits = zyn::GetWaitDeferralHook();
    if (waits && waits->IsWaiting())
    {
        if (!std::exchange(Instance().notifyPutOff, true))
            waits->RunAfterWaits(
                []
                {
                    Instance().notifyPutOff = false;
                    NotifyI2CSettingsListeners();
                });
        return;
    }
    const std::vector<I2CSettingsListener*> snapshot = Instance().listeners;
    // How often each listener was met so far in the snapshot, so a listener
    // registered twice and removed once is told once more, not twice.
    std::vector<I2CSettingsListener*> told;
    for (I2CSettingsListener* listener : snapshot)
    {
        const auto& live = Instance().listeners;
        const auto registered = std::count(live.begin(), live.end(), listener);
        const auto alreadyTold = std::count(told.begin(), told.end(), listener);
        if (alreadyTold >= registered)
            continue;
        told.push_back(listener);
        listener->OnI2CSettingsChanged();
    }
}
