#pragma once

#include <string>

class I2CSettingsListener;

namespace zyn
{
class LinkClaims;
}

// The process-wide link settings the options push at start-up and the
// communications page and device toolbar change later. CreateI2CDriver reads
// them. Some setters tell the registered listeners, the others do not: the
// options load all of them at once through SetI2CSettings without rebuilding
// any transport.
struct I2CLinkSettings
{
    int interfaceType = 3;
    int port = 1;
    int timeout = 50000;
    int speed = 1;
    int usbVendorId = 0;
    int usbProductId = 0;
    int shareProjector = 0;
    std::string deviceSelection;
};

// A copy of the current settings.
I2CLinkSettings GetI2CSettings();

// These store and tell nobody.
void SetI2CSettings(int interfaceType, int port, int timeout, int speed);
void SetI2CInterfaceType(int interfaceType);
void SetI2CPort(int port);
void SetI2CTimeout(int timeout);

// These store, then notify every listener once.
void SetI2CSpeedSetting(int speed);
void SetUSBIds(int vendorId, int productId);
void SetShareProjector(int share);
void SetI2CDeviceSelection(std::string selection);

// Appends (a listener added twice is told twice).
void AddI2CSettingsListener(I2CSettingsListener* listener);
// Removes the first entry equal to the pointer; nothing when absent.
void RemoveI2CSettingsListener(I2CSettingsListener* listener);
// Tells every listener, first to last. A listener may remove itself (or
// another) while being told: the walk goes over the list as it stood at the
// start and skips entries removed meanwhile, so no listener is skipped by
// another's removal.
void NotifyI2CSettingsListeners();

// The downloads' claims on the links of this process (see LinkClaims), kept
// with the settings every transport is made from.
zyn::LinkClaims& GetLinkClaims();
