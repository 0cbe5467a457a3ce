#include "platform/AtomicFile.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zyn
{
namespace
{
constexpr std::string_view kSavingMarker = ".saving-";
constexpr std::size_t kSavingRandomPart = 6; // as mkstemp's XXXXXX, so older leftovers are recognised
// Random names practically never meet; this many in a row mean something else is wrong.
constexpr int kSavingAttempts = 100;
// The longest file name the usual Linux file systems take (NAME_MAX).
constexpr std::size_t kLongestName = 255;
// What a temporary's name adds to its target's: '.', the marker and the random part.
constexpr std::size_t kSavingAddition = 1 + kSavingMarker.size() + kSavingRandomPart;
// A long name's stem ends in '~' and eight hexadecimal digits.
constexpr std::size_t kStemHash = 9;
// Links followed one after another before the chain counts as a loop (as the kernel counts).
constexpr int kLongestLinkChain = 40;

std::string SavingPrefix(const fs::path& target)
{
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + string.
    std::string prefix(1, '.');
    prefix += AtomicFile::SavingStem(target.filename().string());
    prefix += kSavingMarker;
    return prefix;
}

// FNV-1a: stable from run to run, so a later save finds the leftovers of a killed one.
std::uint32_t SavingHash(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : text)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::string SavingRandomPart()
{
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, kSavingRandomPart> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    {
        std::random_device device;
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    std::string part;
    for (const unsigned char byte : bytes)
        part += kAlphabet[byte % kAlphabet.size()];
    return part;
}

fs::path SavingFolderOf(const fs::path& target)
{
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// Whether `path` still names the file open as `fd`: a sweep of another save
// may have removed it, or something else put another file there.
bool SavingStillNamed(int fd, const fs::path& path)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Whether the link `link` (as lstat() found it) may be followed as the
// kernel's protection of links in shared folders follows it: in a folder
// every user may write and only owners may remove from (sticky and writable
// by others, as /tmp), only a link of this user's own or of the folder's
// owner. Anyone may plant a link there under a name another user's program
// is known to write (a lock, a record beside a file), and a program of
// root's following it would write wherever it leads. The links are read
// here by their text, which the kernel never sees, so its rule is kept here
// whatever the system's setting.
bool MayFollowLink(const fs::path& link, const struct stat& linkStat)
{
    struct stat folder
    {
    };
    if (::stat(SavingFolderOf(link).c_str(), &folder) != 0)
        return true; // what cannot be looked at cannot be written through either
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & kShared) != kShared || linkStat.st_uid == ::geteuid() ||
           linkStat.st_uid == folder.st_uid;
}

// Where the chain of links that starts at `target` ends: the first name that
// is no link, existing or not (a link to a file not made yet is made where it
// points). 0, ELOOP for a chain that does not end, or EACCES for a link the
// kernel would not follow either (MayFollowLink). Each link's text is taken
// relative to the folder the link stands in, as the kernel takes it.
int SavingResolve(const fs::path& target, fs::path& resolved)
{
    fs::path path = target;
    for (int followed = 0; followed <= kLongestLinkChain; ++followed)
    {
        struct stat st
        {
        };
        std::error_code ec;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        {
            resolved = path;
            return 0;
        }
        if (!MayFollowLink(path, st))
            return EACCES;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec)
        {
            resolved = path;
            return 0;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return ELOOP;
}

// Writes all of `bytes` to `fd`: 0, or why not (an errno value).
int SavingWriteAll(int fd, std::string_view bytes)
{
    for (std::size_t done = 0; done < bytes.size();)
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}
} // namespace

AtomicFile::AtomicFile(const fs::path& target, Seams seams) : m_given(target), m_seams(std::move(seams)) {}

AtomicFile::~AtomicFile()
{
    Discard();
}

void AtomicFile::Discard()
{
    const int error = errno; // what the caller reads of a failure stays
    if (!m_temporary.empty())
    {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    if (m_fd >= 0)
    {
        ::close(m_fd); // releases the lock
        m_fd = -1;
    }
    errno = error;
}

bool AtomicFile::Fail(int error)
{
    m_error = error;
    Discard();
    return false;
}

std::string AtomicFile::SavingStem(std::string_view name)
{
    if (name.size() + kSavingAddition <= kLongestName)
        return std::string(name);
    // Cut where a character starts, so a name in UTF-8 stays readable.
    std::size_t cut = kLongestName - kSavingAddition - kStemHash;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    char hash[kStemHash + 1];
    std::snprintf(hash, sizeof hash, "~%08x", static_cast<unsigned>(SavingHash(name)));
    std::string stem(name.substr(0, cut));
    stem += hash;
    return stem;
}

std::optional<std::string> AtomicFile::TargetOfTemporary(std::string_view name)
{
    // "." + at least one character of the target + marker + random part
    if (name.size() < 2 + kSavingMarker.size() + kSavingRandomPart || name.front() != '.')
        return std::nullopt;
    const std::size_t marker = name.size() - kSavingRandomPart - kSavingMarker.size();
    if (name.substr(marker, kSavingMarker.size()) != kSavingMarker)
        return std::nullopt;
    return std::string(name.substr(1, marker - 1));
}

bool AtomicFile::RemoveIfStale(const fs::path& temporary)
{
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // Only our own regular files, only when no live save holds the lock, and
    // only the file that was locked: the name is checked again under the lock.
    const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                       ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SavingStillNamed(fd, temporary);
    const bool removed = stale && ::unlink(temporary.c_str()) == 0;
    ::close(fd);
    return removed;
}

int AtomicFile::WhyNotReplaceable(const fs::path& target)
{
    fs::path resolved;
    if (const int loop = SavingResolve(target, resolved); loop != 0)
        return loop;
    struct stat st
    {
    };
    const bool exists = ::stat(resolved.c_str(), &st) == 0;
    // What is no regular file is written in place; anything else is made
    // anew in its folder, whatever rights the file itself has. The kernel
    // judges as it would for the save (root's rights, a read-only mount).
    const bool inPlace = exists && !S_ISREG(st.st_mode);
    const fs::path written = inPlace ? resolved : SavingFolderOf(resolved);
    return ::faccessat(AT_FDCWD, written.c_str(), inPlace ? W_OK : W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

void AtomicFile::RemoveStaleTemporaries(const fs::path& target)
{
    fs::path resolved;
    if (SavingResolve(target, resolved) != 0)
        return;
    const std::string stem = SavingStem(resolved.filename().string());
    std::error_code ec;
    fs::directory_iterator it(SavingFolderOf(resolved), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (TargetOfTemporary(it->path().filename().string()) == stem)
            RemoveIfStale(it->path());
}

bool AtomicFile::Open()
{
    Discard();
    m_error = 0;
    m_writeError = 0;
    m_unflushed = 0;
    m_ownerNotKept.reset();
    if (const int loop = SavingResolve(m_given, m_target); loop != 0)
        return Fail(loop);
    struct stat existing
    {
    };
    const bool exists = ::stat(m_target.c_str(), &existing) == 0;
    m_inPlace = exists && !S_ISREG(existing.st_mode);
    if (m_inPlace)
    {
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return m_fd >= 0 || Fail(errno);
    }

    RemoveStaleTemporaries(m_target);
    // Created as any file there would be, or for its owner alone (the old
    // owner, group and mode are set once the temporary is ours): no one may
    // open the temporary whom the target would refuse, whatever group it is
    // made with.
    // A file that belongs with another one beside it takes that one's owner
    // and mode, whoever saves it: a record of root's beside a user's own file
    // must stay the user's.
    struct stat like
    {
    };
    const bool liked = !m_ownedLike.empty() && ::stat(m_ownedLike.c_str(), &like) == 0 && S_ISREG(like.st_mode);
    if (liked)
        like.st_mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID | S_ISVTX);
    const struct stat* model = liked ? &like : exists ? &existing : nullptr;
    const mode_t mode = model ? (model->st_mode & 07777) : 0666;
    const std::string prefix = (m_target.parent_path() / SavingPrefix(m_target)).string();
    for (int attempt = 0; attempt < kSavingAttempts; ++attempt)
    {
        const fs::path candidate = prefix + SavingRandomPart();
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              model ? (mode & S_IRWXU) : mode);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return Fail(errno);
        }
        if (m_seams.beforeLock)
            m_seams.beforeLock();
        if (::flock(fd, LOCK_EX) != 0)
        {
            const int error = errno;
            ::unlink(candidate.c_str());
            ::close(fd);
            return Fail(error);
        }
        // Until the lock was taken, another save of this file could take the
        // new temporary for a killed save's and remove it: then make another.
        if (!SavingStillNamed(fd, candidate))
        {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_temporary = candidate;
        if (!model)
            return true;
        KeepOwner(*model);
        // After the owner: giving a file away clears its set-user and set-group bits.
        if (::fchmod(fd, mode) != 0)
            return Fail(errno);
        return true;
    }
    return Fail(EEXIST);
}

void AtomicFile::KeepOwner(const struct stat& old)
{
    struct stat made
    {
    };
    if (::fstat(m_fd, &made) != 0 || (made.st_uid == old.st_uid && made.st_gid == old.st_gid))
        return;
    // Only root may give a file to another user; any user may give it a
    // group they belong to.
    if (::fchown(m_fd, old.st_uid, old.st_gid) == 0)
        return;
    if (made.st_gid != old.st_gid && ::fchown(m_fd, static_cast<uid_t>(-1), old.st_gid) == 0)
        made.st_gid = old.st_gid;
    m_ownerNotKept = OwnerChange{old.st_uid, old.st_gid, made.st_uid, made.st_gid};
}

bool AtomicFile::Write(std::string_view bytes)
{
    if (m_fd < 0)
    {
        m_error = m_error ? m_error : EBADF;
        return false;
    }
    m_flushed = false;
    if (m_writeError == 0)
        m_writeError = SavingWriteAll(m_fd, bytes);
    if (m_writeError != 0)
        m_error = m_writeError;
    return m_writeError == 0;
}

bool AtomicFile::Flush()
{
    if (m_fd < 0)
        return Fail(m_error ? m_error : EBADF);
    if (m_writeError != 0)
        return Fail(m_writeError);
    // A target written in place is flushed by nobody: Commit() only closes it.
    if (!m_inPlace && ::fsync(m_fd) != 0)
        return Fail(errno);
    m_flushed = true;
    return true;
}

bool AtomicFile::Commit()
{
    if (m_fd < 0)
        return Fail(m_error ? m_error : EBADF);
    if (m_writeError != 0)
        return Fail(m_writeError);
    if (m_inPlace)
    {
        const int fd = std::exchange(m_fd, -1);
        // Linux closes the descriptor even when close() reports EINTR.
        if (::close(fd) != 0 && errno != EINTR)
            return Fail(errno);
        return true;
    }
    // Flushed first, so that the check below stands right before the rename.
    if (!m_flushed && ::fsync(m_fd) != 0)
        return Fail(errno);
    // The lock keeps other saves off the temporary; anything else that
    // removed or replaced it meanwhile fails the save rather than renaming
    // something that is not what was written.
    if (!SavingStillNamed(m_fd, m_temporary))
        return Fail(ENOENT);
    if (m_seams.beforeRename)
        m_seams.beforeRename();
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return Fail(errno);
    m_temporary.clear();
    // Whoever swapped the temporary for a link in the moment between the
    // check and the rename has put that link in the target's place; it goes
    // again, so no later save follows it. (Another save that renamed its own
    // file over this one since is no fault.)
    struct stat renamed
    {
    };
    if (::lstat(m_target.c_str(), &renamed) == 0 && S_ISLNK(renamed.st_mode))
    {
        ::unlink(m_target.c_str());
        return Fail(ENOENT);
    }
    // The save has landed: whatever the flush below meets, the target holds
    // the new content now, and a failure would tell the caller otherwise.
    m_unflushed = FlushRename();
    Discard();
    return true;
}

int AtomicFile::FlushRename()
{
    // The rename lasts only once the folder is on the disk too.
    const int folder = ::open(SavingFolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
    {
        // A folder this user may write but not read (mode 0311) cannot be
        // opened, and a descriptor that only names it (O_PATH) cannot be
        // flushed. The rename set the new file's own change time, so the
        // journalling file systems (ext4, XFS) log the rename with the file,
        // and flushing the file again puts it on the disk.
        const int error = errno;
        if (error != EACCES && error != EPERM)
            return error;
        return ::fsync(m_fd) == 0 ? 0 : errno;
    }
    const int synced = m_seams.syncFolder ? m_seams.syncFolder(folder) : (::fsync(folder) == 0 ? 0 : errno);
    ::close(folder);
    // A file system that cannot flush a folder at all (EINVAL, as for a
    // pipe) has nothing to flush: the rename is as lasting as it gets there.
    return synced == EINVAL || synced == EROFS ? 0 : synced;
}

bool AtomicFile::Replace(const fs::path& target, std::string_view bytes, int* error, const fs::path& ownedLike)
{
    AtomicFile file(target);
    file.OwnedLike(ownedLike);
    const bool saved = file.Open() && file.Write(bytes) && file.Commit();
    if (error)
        *error = saved ? 0 : file.Error();
    return saved;
}
} // namespace zyn
