#pragma once

#include <cstdint>

namespace zyn
{
class Profile;

// How often a Profile read its file whole (or compared it with what it read
// before) and parsed its text, by reads and writes: tests and benchmarks
// watch what an unchanged file costs. Nothing in the suite asks.
struct ProfileReadCounts
{
    std::uint64_t reads = 0;
    std::uint64_t parses = 0;
};

ProfileReadCounts ReadCountsOf(const Profile& profile);
} // namespace zyn
