#pragma once

#include <filesystem>

namespace zyn
{
// What the kernel itself says of the other programs that have a file open,
// asked by taking a lease on it and giving it back at once. /proc shows a
// process's descriptors only to its own user and root, and only those of
// the pid namespace it was mounted for; the kernel counts every open of the
// file, whoever made it and wherever (a descriptor in any process, a shared
// writable mapping of a descriptor closed since).
//
// A lease is granted only to the file's owner (or a process with
// CAP_LEASE), only on a local file system, and only where leases are
// switched on (/proc/sys/fs/leases-enable): anywhere else the kernel refuses
// it for a reason that says nothing of the file, and the answer is Unknown.
// A file system other machines share (NFS, SMB, FUSE, ...) is always Unknown:
// a lease there sees only the openers of this machine.
//
// A lease held is broken by another program's open that conflicts with it:
// that open waits until the lease is given back (here at once), and the
// kernel tells the break with a signal, SIGIO unless another is set, whose
// default action would end the program. The lease's descriptor is set to
// signal SIGURG instead, whose default action is to ignore it: the lease is
// asked for only while this process has no handler for it (its action is the
// default or SIG_IGN), so a break ends nothing, interrupts no call and
// reaches no handler. No signal's action or mask is changed.
enum class KernelSays
{
    Yes,
    No,
    Unknown, // the kernel would not answer: see above
};

// Whether no process has `file` (links followed) open for writing, as a read
// lease tells it: the kernel refuses one exactly while some descriptor is
// open on it for writing, this process's own included.
KernelSays NoOneWrites(const std::filesystem::path& file);

// Whether no descriptor but `fd` is open on its file, in any process, as a
// write lease tells it. `fd` must be open for reading only.
KernelSays NoOtherOpen(int fd);

// Whether the open file behind this process's descriptor `fd`, open for
// writing, is the only open of `file` there is, for writing or reading, in
// any process, as a write lease tells it: the kernel counts opens of the
// file, not descriptors, so the lease is taken on a duplicate of `fd`, which
// shares its open file. A descriptor that no longer stands for `file` open
// for writing (closed and its number taken again meanwhile) is Unknown. The
// open file itself may be shared with another process (a descriptor handed
// on when a program started another): that the kernel cannot tell.
KernelSays NoOtherOpenThanOwn(int fd, const std::filesystem::path& file);

// Whether `path` lies on a file system other machines share: there this
// machine's kernel knows nothing of their programs' opens and locks.
bool OnSharedFileSystem(const std::filesystem::path& path);
} // namespace zyn
