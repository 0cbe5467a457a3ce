#include "links/serial/SerialPortPath.h"

#include "platform/Numbers.h"
#include "platform/Profile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zyn
{
namespace
{
// Device names of one group ("ttyS", "ttyUSB", ...) in numeric order.
std::vector<std::string> DevicesOf(const std::string& prefix)
{
    std::vector<std::pair<std::uint32_t, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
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

std::string SerialPortEntry(int port)
{
    return "COM" + FormatInt(port);
}

std::string SerialPortPath(int port)
{
    const CString configured = GetProfile().GetProfileString(kSerialPortsSection, SerialPortEntry(port).c_str(), "");
    if (!configured.IsEmpty())
        return configured.str();
    if (port < 1)
        return {};
    std::size_t index = static_cast<std::size_t>(port - 1);
    for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"})
    {
        const std::vector<std::string> group = DevicesOf(prefix);
        if (index < group.size())
            return group[index];
        index -= group.size();
    }
    return {};
}
} // namespace zyn
