#include "links/serial/SerialPortPath.h"

#include "platform/Numbers.h"
#include "platform/settings/Profile.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

namespace zyn
{
namespace
{
// The port type the serial core gives a node without hardware.
constexpr int kPortUnknown = 0;

// Device names of one group ("ttyS", "ttyUSB", ...) in numeric order.
std::vector<std::string> DevicesOf(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::pair<std::uint32_t, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char ch) { return IsDigit(ch); }))
            continue;
        found.emplace_back(StrToUL(digits.c_str(), nullptr, 10), entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& item : found)
        out.push_back(std::move(item.second));
    return out;
}
} // namespace

bool SerialDeviceHasUart(const std::string& path)
{
    return SerialDeviceHasUartIn(path, "/sys/class/tty");
}

bool SerialDeviceHasUartIn(const std::string& path, const std::filesystem::path& ttyClass)
{
    const std::string name = std::filesystem::path(path).filename().string();
    std::ifstream sysfs(ttyClass / name / "type");
    int type = -1;
    if (sysfs >> type)
        return type != kPortUnknown;

    // Without the driver's word the device itself is not asked: the kernel
    // raises DTR and RTS at every open of a serial port whose speed is not 0,
    // read-only and non-blocking opens included, and drops them at the last
    // close when HUPCL is set. That pulse resets many boards, also on a port
    // another program is using. Looking at the node's name touches nothing.
    std::error_code error;
    const bool there = std::filesystem::exists(path, error);
    return there || error;
}

SerialDeviceFolder::SerialDeviceFolder(std::filesystem::path folder, UartCheck hasUart)
    : m_folder(std::move(folder)), m_hasUart(std::move(hasUart))
{
}

const std::vector<std::string>& SerialDeviceFolder::Devices() const
{
    if (m_devices)
        return *m_devices;
    std::vector<std::string>& devices = m_devices.emplace();
    for (const std::string& path : DevicesOf(m_folder, "ttyS"))
        if (!m_hasUart || m_hasUart(path))
            devices.push_back(path);
    for (const char* prefix : {"ttyUSB", "ttyACM"})
    {
        std::vector<std::string> group = DevicesOf(m_folder, prefix);
        devices.insert(devices.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    }
    return devices;
}

std::string SerialDeviceFolder::PathOf(int port) const
{
    const CString configured = GetProfile().GetProfileString(kSerialPortsSection, SerialPortEntry(port).c_str(), "");
    if (!configured.IsEmpty())
        return configured.str();
    if (port < 1)
        return {};
    const std::vector<std::string>& devices = Devices();
    const auto index = static_cast<std::size_t>(port - 1);
    return index < devices.size() ? devices[index] : std::string();
}

std::string SerialPortEntry(int port)
{
    return "COM" + FormatInt(port);
}

std::string SerialPortPath(int port)
{
    return SerialDeviceFolder().PathOf(port);
}
} // namespace zyn
