#include "log/core/LogLevel.h"

#include <iterator>

const char* LogLevelName(int level)
{
    static constexpr const char* kNames[] = {"None",    "Informational", "Normal",
                                             "Verbose", "Very Verbose",  "Debug"};
    if (level < 0 || level >= static_cast<int>(std::size(kNames)))
        return "Invalid Log Level Value";
    return kNames[level];
}
