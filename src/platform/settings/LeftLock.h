#pragma once

#include <filesystem>

#include <sys/types.h>

namespace zyn
{
// QSettings' lock "<file>.lock" (a QLockFile), or the "<file>.lock.rmlock"
// that QLockFile takes while it removes a stale lock, judged on whether it
// was left over, and removed only then. A lock that a live program holds, or
// is still making, is never judged left over where its text, the kernel's
// locks or the processes that have it open can show it (see below).
//
// QLockFile makes its lock (and holds it open from then on), takes kernel
// locks on it (flock, and fcntl for network file systems) and then writes its
// text: its process id, program name and host name, and (since Qt 5.10) the
// machine's and the boot's ids, a line each. A lock this user may read that
// holds its text is left over when the program that made it has ended, judged as QLockFile judges it
// (the process it names is gone, or its number now belongs to another
// program, or the machine started again since), or when the text cannot tell
// (it names another user's live process, whose program cannot be looked up),
// and no process holds a kernel lock on it: the lock is tried for them
// (flock), which sees holders of any pid namespace.
//
// An empty lock may be one a live program is making, paused between making
// it and locking it (stopped, in a debugger, on a loaded machine), or one a
// program killed meanwhile left; a lock this user may not read (root's 0600
// lock from a start under sudo) may be either too. An empty one this user
// may read is left over exactly when the kernel grants a write lease on it
// (FileLease), which it does to the lock's owner (and root) only while no
// other descriptor of any process is open on it. Where it will not answer
// (another user's lock, leases switched off) and for a lock this user may not
// read, a lock any other process is seen holding open (ProcOpenFiles) is
// never left over; one none holds open is, where every process's descriptors
// can be seen; a lock this user may not read must also be one no kernel lock
// is held on, as /proc/locks lists them. Where not every process can be
// seen, one this user may not read that holds text (so its maker had locked
// it) is left over when /proc/locks lists no lock on it, but only in the
// machine's first pid namespace: /proc/locks leaves out the locks of
// processes outside the namespace it was mounted for (a container), so
// elsewhere a lock it does not list may be held. Any other is left over only
// once it is older, by its file's time, than the 30 s after which QLockFile
// calls a lock it cannot judge stale. On a file system other machines share,
// whose programs neither the kernel here nor /proc knows, a lock this user
// may not read is never left over, and an empty one only by its age.
//
// The file is held open from the first look on, until it is removed: a lock
// made again under its name meanwhile (by a program that has not locked or
// written it yet) is then another file, as the inode of a file held open is
// never given to another, and is left alone. Nothing but a regular file is
// ever opened: reading a FIFO waits for a writer for ever.
class LeftLock
{
public:
    // Opens the lock `name`, which lies in `folder`.
    LeftLock(std::filesystem::path name, const std::filesystem::path& folder);
    ~LeftLock();
    LeftLock(const LeftLock&) = delete;
    LeftLock& operator=(const LeftLock&) = delete;

    // Whether it looks left over, judged without taking anything (a live
    // holder's lock, waited for, is looked at again and again).
    bool LooksLeft();
    // Whether that could be judged only by what the kernel holds and shows:
    // its text names no program that ended. Such a lock is looked at again a
    // moment later before it is removed.
    bool JudgedByTheKernel() const { return m_byTheKernel; }
    // Removes it when it is left over, judged again, and its name is still
    // this file's; true when it did. An flock taken to judge it stays until
    // this object goes.
    bool RemoveIfLeft();
    // Why the folder did not let it be removed, as errno (EPERM: another
    // user's in a sticky folder; EACCES: a folder this user may not write;
    // EROFS); 0 otherwise.
    int RemovalRefused() const { return m_refused; }
    const std::filesystem::path& Name() const { return m_name; }

private:
    // Whether it is left over; `tryLocking` tries a kernel lock on one this
    // user may read.
    bool Judge(bool tryLocking);

    std::filesystem::path m_name;
    int m_fd = -1;           // open for reading, or as O_PATH where this user may not read it
    bool m_readable = false; // m_fd is open for reading
    bool m_shared = false;   // on a file system other machines share
    bool m_byTheKernel = true;
    int m_refused = 0;
};

// The process of this machine that the text of the lock `name` names; 0 when
// it names none or cannot be read.
pid_t LocalHolderNamedIn(const std::filesystem::path& name);
} // namespace zyn
