#include "flash/vesk/VeskLoaderException.h"

#include <cstdarg>
#include <cstdio>

VeskLoaderException VeskLoaderException::Format(const char* format, ...)
{
    // Only integers and texts are formatted here, which no locale changes.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return VeskLoaderException(buffer);
}
