#pragma once

#include "support/TempDir.h"

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>

namespace zyn::test
{
// A folder whose filesystem the test can fill up. Where the process may mount,
// it is a small tmpfs of its own and Fill() takes its last free byte, so every
// later write fails with "no space left", as a full disk does. Without mount
// rights (a CI runner) Fill() sets a file-size limit instead: every write to a
// regular file beyond the limit fails in the same way for this process.
// Either way the files written before Fill() stay readable.
class FullDisk
{
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_dir / name; }
    bool mounted() const { return m_mounted; }

    // From now on no write reaches the disk, or only small ones: `roomLeft`
    // bytes stay free (whole pages of the disk of its own; without one, no
    // file may grow past `roomLeft`), so a small file can still be written
    // where a big one cannot.
    void Fill(std::size_t roomLeft = 0);
    // Room again (the filler goes, the limit is lifted).
    void Free();

private:
    TempDir m_dir;
    bool m_mounted = false;
    bool m_limited = false;
    struct rlimit m_previous
    {
    };
};
} // namespace zyn::test
