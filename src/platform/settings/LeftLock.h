#pragma once

#include <filesystem>

#include <sys/types.h>

namespace zyn
{
// QSettings' lock "<file>.lock" (a QLockFile), or the "<file>.lock.rmlock"
// that QLockFile takes while it removes a stale lock, judged on whether it
// was left over, and removed only then.
//
// QLockFile makes its lock, takes kernel locks on it (flock, and fcntl for
// network file systems) and then writes its text: its process id, program
// name and host name, and (since Qt 5.10) the machine's and the boot's ids,
// a line each. A lock is left over when the program that made it has ended,
// judged as QLockFile judges it (the process it names is gone, or its number
// now belongs to another program, or the machine started again since). Where
// the text cannot tell (it names another user's live process, whose program
// cannot be looked up; it is empty, as a program killed before it wrote it
// leaves it; this user may not read it, as root's 0600 lock from a start
// under sudo), the kernel does: a lock file none is held on is left over.
// One this user may read is tried for them, which sees holders of any
// process namespace; for one it may not, /proc/locks tells, by inode (not on
// a file system other machines share, whose programs' locks /proc/locks does
// not list).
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
    // Whether that could be judged only by what the kernel holds: its text
    // names no program that ended. QLockFile holds no kernel lock on the lock
    // it makes for a moment (between making it and locking it), so such a
    // lock is looked at again a moment later before it is removed.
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
