#pragma once

namespace zyn
{
// The USB device the USB links look for until the user names another
// ("Settings"/"USBVendorId" and "USBProductId", set on the communications
// page). These are ids reserved for testing that no shipping device carries,
// so a machine without the projector never opens an unrelated gadget; a
// projector's real ids go into those two settings. The second product id is
// the same device in its other mode, counted as one device by the broker
// ("USB"/"DefaultProductId2").
inline constexpr int kDefaultUsbVendorId = 0x1209;
inline constexpr int kDefaultUsbProductId = 0x0001;
inline constexpr int kDefaultUsbProductId2 = 0x0002;
} // namespace zyn
