#include "log/core/LogFileNames.h"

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

std::string NumberedDebugLogName(const std::string& name)
{
    if (!Exists(name))
        return name;
    return FirstFree(name, "_%03d", 1);
}

bool IsExistingFolder(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}
} // namespace zyn
