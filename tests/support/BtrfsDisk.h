#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <string>

namespace zyn::test
{
// A folder on a btrfs file system of the test's own, where stat() names
// another device than the kernel's lists do (each subvolume has one of its
// own): a sparse image in a temporary folder (btrfs needs over 109 MiB),
// made by mkfs.btrfs (btrfs-progs) and mounted through a loop device in the
// test program's own mount namespace. Only root may mount it; elsewhere, or
// without mkfs.btrfs, mounted() is false and whyNotMounted() says why.
class BtrfsDisk
{
public:
    BtrfsDisk();
    ~BtrfsDisk();
    BtrfsDisk(const BtrfsDisk&) = delete;
    BtrfsDisk& operator=(const BtrfsDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& whyNotMounted() const { return m_whyNotMounted; }
    const std::filesystem::path& path() const { return m_mount; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_mount / name; }

private:
    TempDir m_dir;
    std::filesystem::path m_mount;
    bool m_mounted = false;
    std::string m_whyNotMounted;
};
} // namespace zyn::test
