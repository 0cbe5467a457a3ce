#pragma once

#include "platform/settings/FileStamp.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace zyn
{
// A read of the settings file that no change overlapped, as far as its
// stamp tells.
struct SteadyRead
{
    FileStamp stamp;                    // taken just before the bytes were read, and found again after
    FileStamp::Clock::time_point taken; // just after `stamp` was taken
    bool readable = false;              // false: something is there that cannot be read (`why`)
    bool steady = false;                // false: the file changed during every read
    // The file holds `known` as given: `bytes` is left empty (a large file
    // is compared as it is read rather than kept twice).
    bool same = false;
    std::string bytes;
    std::string why;
};

// Reads the file (one that is not there reads as empty; a FIFO or a device is
// never waited on, but told as unreadable), its stamp taken before and after:
// a read that a change overlapped (another program rewriting the file in
// place, as cp does, so that the read ends where its writing had got to)
// shows another stamp after it, or fewer bytes than the stamp says. Such a
// read is made again after a pause that grows, up to `attempts` reads in all,
// and the last one answers not steady. Each read is counted in `reads`.
SteadyRead ReadSteadily(const std::filesystem::path& file, const std::string* known, std::uint64_t& reads,
                        int attempts);
} // namespace zyn
