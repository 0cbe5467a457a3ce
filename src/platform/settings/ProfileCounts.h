#pragma once

#include <cstdint>

namespace zyn
{
class Profile;

// How often a Profile read its file whole (or compared it with what it read
// before) and parsed its text, by reads and writes, how often its saves
// looked into every process of the machine for the file's writers, and how
// many saves it began: tests and benchmarks watch what an unchanged file,
// and a save kept behind another program, cost. Nothing in the suite asks.
struct ProfileReadCounts
{
    std::uint64_t reads = 0;
    std::uint64_t parses = 0;
    std::uint64_t scans = 0;
    std::uint64_t saves = 0;
};

ProfileReadCounts ReadCountsOf(const Profile& profile);
} // namespace zyn
