#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zyn
{
// What the file system tells of a file without reading it, to know whether
// what was read of it before is still what it holds: which file it is (device
// and inode), its size, and its modification and change times.
//
// A file replaced by renaming another over it (as the settings store and
// QSettings save) shows another inode, since the new file was made while the
// old one still had its name, and its own change time. A file written in
// place shows a new change time, which no program can set back (the
// modification time it can; only a wall clock set back could). What a stamp
// cannot show is a change within the same tick of the file system's clock as
// the change before it, with the same size and inode: so a stamp speaks for
// the file only once its bytes were read more than a tick after the stamp was
// first seen (SpeaksFor()); until then the file's bytes must be looked at
// again. The reader's own clock is never compared with the file's times: a
// file on a network share is stamped by another machine's clock, which may be
// seconds off the reader's either way.
class FileStamp
{
public:
    using Clock = std::chrono::steady_clock;

    // The stamp of `path` as it is now (links followed); a file that is not
    // there, or cannot be looked at, has the stamp of no file.
    static FileStamp Of(const std::filesystem::path& path);

    // How long after a change of the file another change may still leave
    // the same stamp: a few ticks of the kernel's clock where the file
    // system keeps fractions of a second, seconds where it keeps whole ones
    // (or two, as FAT does), which show as change times without a fraction.
    std::chrono::nanoseconds Tick() const;
    // True when bytes read after `readAfter` are still what the file holds
    // whenever it shows this stamp again: the stamp was first seen, by the
    // reader's own clock, at `firstSeen` (both taken just after a look at
    // the stamp), more than a tick before. A file that is not there has no
    // bytes to change unseen.
    bool SpeaksFor(Clock::time_point firstSeen, Clock::time_point readAfter) const;
    // Whether bytes read whole match the size this stamp shows (no file: none).
    bool Holds(std::size_t bytes) const { return static_cast<std::uint64_t>(m_size) == bytes; }

    // The stamp as a line of text, which another process compares with the
    // stamp it finds then: equal texts are equal stamps.
    std::string Text() const;

    bool operator==(const FileStamp&) const = default;

private:
    bool m_exists = false;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    std::int64_t m_size = 0;
    std::int64_t m_modified = 0; // nanoseconds since the epoch
    std::int64_t m_changed = 0;
};
} // namespace zyn
