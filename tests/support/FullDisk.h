#pragma once

#include "support/TempDir.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace zyn::test
{
// A folder whose filesystem the test can fill up: a small tmpfs of its own,
// where Fill() takes the last free byte, so every later write fails with "no
// space left", as a full disk does. As root it is mounted in the test's own
// mount namespace. Any other user mounts it in a user and mount namespace of
// its own, held by a child process for as long as the disk lives, and reaches
// it through that process's root (/proc/<pid>/root/...): a path that this
// process and the programs it starts all use alike. Where neither is allowed
// (user namespaces switched off), mounted() is false and Fill() sets a
// file-size limit instead: every write to a regular file beyond the limit
// then fails in much the same way, for this process only. Either way the
// files written before Fill() stay readable. A disk of its own can also be
// made read-only (MakeReadOnly).
class FullDisk
{
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }
    // Whether the disk is one of its own that fills up, not a size limit.
    bool mounted() const { return m_mounted; }
    // Why there is no disk of its own ("" when there is one).
    const std::string& whyNotMounted() const { return m_whyNotMounted; }

    // From now on no write reaches the disk, or only small ones: `roomLeft`
    // bytes stay free (whole pages of the disk of its own; without one, no
    // file may grow past `roomLeft`), so a small file can still be written
    // where a big one cannot.
    void Fill(std::size_t roomLeft = 0);
    // Room again (the filler goes, the limit is lifted).
    void Free();
    // From now on nothing on the disk can be written: it is mounted
    // read-only, and every write fails with "read-only file system". False
    // (errno says why) where there is no disk of its own.
    bool MakeReadOnly();

private:
    void MountInNamespacesOfItsOwn();

    TempDir m_dir;
    std::filesystem::path m_path;
    bool m_mounted = false;
    std::string m_whyNotMounted;
    pid_t m_keeper = -1;   // the process whose namespaces hold the disk
    int m_keeperHold = -1;   // its end of life: the keeper goes when this closes
    int m_keeperAnswer = -1; // what the keeper answers to a request on m_keeperHold
    bool m_limited = false;
    struct rlimit m_previous
    {
    };
};
} // namespace zyn::test
