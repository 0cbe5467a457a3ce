#include "log/core/LogFileNames.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zyn
{
namespace
{
bool Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::string WithNumber(const std::string& base, const char* format, int number, const std::string& extension)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, format, number);
    return base + digits + extension;
}

std::string FirstFree(const std::string& name, const char* format, int first)
{
    std::string base;
    std::string extension;
    SplitExtension(name, base, extension);
    std::string candidate;
    for (int i = first; i <= 998; ++i)
    {
        candidate = WithNumber(base, format, i, extension);
        if (!Exists(candidate))
            break;
    }
    return candidate;
}
} // namespace

void SplitExtension(const std::string& name, std::string& base, std::string& extension)
{
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    {
        base = name;
        extension.clear();
        return;
    }
    base = name.substr(0, dot);
    extension = name.substr(dot);
}

std::string NumberedLogFileName(const std::string& name)
{
    return FirstFree(name, "%03d", 0);
}

std::string NewestNumberedLogFile(const std::string& name)
{
    std::string base;
    std::string extension;
    SplitExtension(name, base, extension);
    std::string newest;
    std::filesystem::file_time_type newestTime;
    for (int i = 0; i <= 998; ++i)
    {
        const std::string candidate = WithNumber(base, "%03d", i, extension);
        std::error_code error;
        const std::filesystem::file_time_type time = std::filesystem::last_write_time(candidate, error);
        if (error)
            continue;
        if (newest.empty() || time >= newestTime)
        {
            newest = candidate;
            newestTime = time;
        }
    }
    return newest;
}

bool IsNumberedLogFileOf(const std::string& name, const std::string& path)
{
    std::string base;
    std::string extension;
    SplitExtension(name, base, extension);
    constexpr std::size_t kDigits = 3;
    if (path.size() != base.size() + kDigits + extension.size() || path.compare(0, base.size(), base) != 0 ||
        path.compare(base.size() + kDigits, extension.size(), extension) != 0)
        return false;
    for (std::size_t i = base.size(); i < base.size() + kDigits; ++i)
        if (!std::isdigit(static_cast<unsigned char>(path[i])))
            return false;
    return true;
}

std::string NumberedDebugLogName(const std::string& name)
{
    if (!Exists(name))
        return name;
    return FirstFree(name, "_%03d", 1);
}

std::string WholePath(const std::string& name)
{
    if (name.empty())
        return name;
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(name, error);
    if (error)
        return name; // the current folder is gone: the name as it was given
    std::filesystem::path path;
    for (const std::filesystem::path& step : whole)
        if (step != ".")
            path /= step;
    return path.string();
}

bool IsExistingFolder(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}
} // namespace zyn
