#pragma once

// Our declarations of the Vul USB register-access library's three entry
// points. Plain C ABI; statuses are 16-bit words, 0 for success.

#include <cstdint>

extern "C"
{
    using VulRegisterWriteFn = std::uint16_t(std::uint32_t address, std::uint32_t value);
    using VulRegisterReadFn = std::uint16_t(std::uint32_t address, std::uint32_t* value);
    // The library hands each of its log lines to the callback, possibly from
    // a thread of its own.
    using VulLogCallbackFn = void(const char* text);
    using VulSetLoggingCallbackFn = void(std::uint32_t enable, VulLogCallbackFn* callback);
}
