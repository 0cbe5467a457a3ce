#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace zyn
{
// Who has a file open, as /proc/<pid>/fd and /proc/<pid>/fdinfo/<fd> show it.
// Descriptors are looked at with statx() only, from what the kernel holds
// already (AT_STATX_DONT_SYNC: a hung network or FUSE mount is not asked),
// and their flags read from fdinfo: nothing they name is ever opened (a FIFO
// would block, a device might act).
struct FileOpeners
{
    // Processes that have the file open, none of their descriptors on it for
    // writing (each pid once, ascending).
    std::vector<pid_t> readers;
    // Processes with a descriptor on it open for writing (O_WRONLY or O_RDWR
    // in fdinfo's "flags:"; each pid once, ascending).
    std::vector<pid_t> writers;
    // /proc could be read and this process is in the machine's first pid
    // namespace, so /proc lists every process of the machine. Outside it
    // (a container, `unshare -p`) the processes of the namespaces above are
    // not listed at all.
    bool wholeMachine = false;
    // Every listed process's descriptors could be read: false for an
    // ordinary user beside another user's processes (or a program of its own
    // that made itself undumpable), where /proc hides other users' processes
    // (hidepid), and where a process's descriptors could be listed but not
    // every one of them looked at. A process that ended during the scan, a
    // zombie and a kernel thread hold no files and do not count against it.
    bool everyProcessRead = false;
    // This process's own descriptors on the file open for writing (its pid
    // is among `writers` then too).
    std::vector<int> ownWriting;
    // This process as /proc numbers it: getpid() but where /proc was mounted
    // for a pid namespace above this process's own; 0 where it is not listed.
    pid_t self = 0;

    // Whether no process can have the file open unseen.
    bool SeesAll() const { return wholeMachine && everyProcessRead; }
};

// Every process that has the file `inode` on `device` open; this process
// included (callers leave out `self` and what they hold themselves).
FileOpeners OpenersOf(dev_t device, ino_t inode);
// The same for the file `file` names (links followed); nullopt when it is
// not there or cannot be looked at.
std::optional<FileOpeners> OpenersOf(const std::filesystem::path& file);
// This process's own descriptors on the file `file` names (links followed)
// open for writing, ascending; none where it is not there.
std::vector<int> OwnDescriptorsWriting(const std::filesystem::path& file);
// Whether the process that started this one has the file open for writing,
// as /proc shows it: false where it does not, or cannot be looked into. A
// descriptor it handed on and keeps is open in both, sharing one open.
bool ParentWrites(const std::filesystem::path& file);
} // namespace zyn
