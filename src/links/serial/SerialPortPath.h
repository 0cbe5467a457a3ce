#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zyn
{
// Answers whether a UART stands behind a ttyS device (given its path).
using UartCheck = std::function<bool(const std::string& path)>;

// Asks the serial driver, through sysfs, without opening the device: the
// kernel creates ttyS nodes for every possible legacy port, and those without
// hardware report the unknown port type (what `setserial` shows as "UART:
// unknown"). When sysfs does not tell (not mounted, or a driver outside the
// serial core), the node counts as a port as long as it exists: opening it to
// ask would raise DTR and RTS on a real port. A node we may not look at
// counts as a port too: it is there, and the user has to see it to learn why
// it cannot be used. The second form reads the class folder `ttyClass` in
// place of /sys/class/tty.
bool SerialDeviceHasUart(const std::string& path);
bool SerialDeviceHasUartIn(const std::string& path, const std::filesystem::path& ttyClass);

// The serial devices of a device folder in the order COM numbers are given:
// ttyS* with a UART behind them, then ttyUSB*, then ttyACM*, each group in
// numeric order. Ports without hardware get no number, so a USB adapter
// plugged into a machine with 32 legacy nodes is COM1 or COM2, not COM33.
class SerialDeviceFolder
{
public:
    explicit SerialDeviceFolder(std::filesystem::path folder = "/dev", UartCheck hasUart = SerialDeviceHasUart);

    // Looked up once per object: a scan of many numbers asks each device once.
    const std::vector<std::string>& Devices() const;
    // The device file behind COM port `port` (1-based): the setting
    // "Serial Ports"/"COM<n>" when there is one, else the n-th device of
    // Devices(). Empty when there is no such device.
    std::string PathOf(int port) const;

private:
    std::filesystem::path m_folder;
    UartCheck m_hasUart;
    mutable std::optional<std::vector<std::string>> m_devices;
};

// The device file behind COM port `port` on this machine (see PathOf).
std::string SerialPortPath(int port);

// The section and entry of the setting for a port number.
inline constexpr const char* kSerialPortsSection = "Serial Ports";
std::string SerialPortEntry(int port);
} // namespace zyn
