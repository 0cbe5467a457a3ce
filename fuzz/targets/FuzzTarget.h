#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// One fuzz target: a reader fed arbitrary bytes. Built with libFuzzer each
// target file is a program of its own; in the test suite every target is
// listed so that its seed corpus and crash inputs run as ordinary cases.
namespace zyn::fuzz
{
using Target = void (*)(const std::uint8_t* data, std::size_t size);

struct Registration
{
    Registration(std::string_view name, Target target);
};
} // namespace zyn::fuzz

#ifdef ZYN_LIBFUZZER
#define ZYN_FUZZ_TARGET(name)                                                                       \
    static void FuzzOne_##name(const std::uint8_t* data, std::size_t size);                         \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)               \
    {                                                                                               \
        FuzzOne_##name(data, size);                                                                 \
        return 0;                                                                                   \
    }                                                                                               \
    static void FuzzOne_##name(const std::uint8_t* data, std::size_t size)
#else
#define ZYN_FUZZ_TARGET(name)                                                                       \
    static void FuzzOne_##name(const std::uint8_t* data, std::size_t size);                         \
    static const ::zyn::fuzz::Registration registration_##name(#name, &FuzzOne_##name);            \
    static void FuzzOne_##name(const std::uint8_t* data, std::size_t size)
#endif
