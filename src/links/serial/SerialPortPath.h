#pragma once

#include <string>

namespace zyn
{
// The device file behind COM port number `port` (1-based). The setting
// "Serial Ports"/"COM<n>" names it; without one, COM n is the n-th serial
// device found: /dev/ttyS* first, then /dev/ttyUSB*, then /dev/ttyACM*, each
// group in numeric order. Empty when there is no such device.
std::string SerialPortPath(int port);

// The section and entry of the setting for a port number.
inline constexpr const char* kSerialPortsSection = "Serial Ports";
std::string SerialPortEntry(int port);
} // namespace zyn
