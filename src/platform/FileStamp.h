#pragma once

#include <cstdint>
#include <filesystem>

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
// the file only once that tick is surely over when it is taken (Settled());
// until then the file's bytes must be looked at again.
class FileStamp
{
public:
    // The stamp of `path` as it is now (links followed); a file that is not
    // there, or cannot be looked at, has the stamp of no file.
    static FileStamp Of(const std::filesystem::path& path);

    // Wall-clock time in nanoseconds since the epoch: the file system's
    // times are wall-clock times.
    static std::int64_t Now();
    // True when the stamp was taken long enough after the file's last change
    // that any later change shows in its stamp; `takenAfter` is Now() just
    // before the stamp was taken. A file that is not there is settled.
    bool Settled(std::int64_t takenAfter) const;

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
