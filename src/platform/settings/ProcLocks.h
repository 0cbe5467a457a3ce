#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace zyn
{
// What /proc tells the settings lock of the kernel's locks and of a
// process's state: /proc/locks, the mount table (/proc/self/mountinfo) and
// /proc/<pid>/stat. Who has a file open is ProcOpenFiles' to tell.

// A file as /proc/locks names it: "<major>:<minor>:<inode>", the device
// being that of the file system's superblock. stat() gives another device on
// btrfs (each subvolume has one of its own), so the inode is matched with
// either device, or alone where the mount's is not known.
struct KernelFileId
{
    std::uint64_t inode = 0;
    dev_t device = 0;      // as stat() gives it
    dev_t mountDevice = 0; // the superblock's, as /proc/self/mountinfo gives it; 0 when not known
};

// Which file `fd` is; none when it cannot be looked at.
std::optional<KernelFileId> KernelIdOf(int fd);

// The text of /proc/locks; nullopt when it cannot be read, which tells
// nothing of the locks (an empty text is a machine without any).
std::optional<std::string> ReadProcLocks();

// The processes holding a kernel lock (flock, fcntl, open file description
// lock) on `file` in the text of /proc/locks; `flockOnly` for the exclusive
// flock alone, each once. Waiters are left out; an open file description
// lock is held by pid -1.
std::vector<pid_t> KernelLockHolders(std::string_view procLocks, const KernelFileId& file, bool flockOnly);

// The fields of /proc/<pid>/stat after the process's name, its state first
// ("T 1 4711 ..."); empty when the line holds no name; nullopt when it cannot
// be read (the process is gone).
std::optional<std::string> ProcStatFields(pid_t pid);

// Whether the process `pid` is stopped (SIGSTOP, a shell's Ctrl+Z, a
// debugger), as the state after its name in /proc/<pid>/stat tells; false
// for 0 and for a process that is gone.
bool ProcessStopped(pid_t pid);
} // namespace zyn
