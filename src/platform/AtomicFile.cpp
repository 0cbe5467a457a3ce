#include "platform/AtomicFile.h"

#include <array>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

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

std::string SavingPrefix(const fs::path& target)
{
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + string.
    std::string prefix(1, '.');
    prefix += target.filename().string();
    prefix += kSavingMarker;
    return prefix;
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

fs::path SavingResolved(const fs::path& target)
{
    std::error_code ec;
    if (!fs::is_symlink(target, ec))
        return target;
    const fs::path resolved = fs::weakly_canonical(target, ec);
    return ec ? target : resolved;
}
} // namespace

AtomicFile::AtomicFile(const fs::path& target, Seams seams) : m_target(SavingResolved(target)), m_seams(std::move(seams))
{
}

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
    if (m_lock >= 0)
    {
        ::close(m_lock); // releases the lock
        m_lock = -1;
    }
    errno = error;
}

bool AtomicFile::Fail(int error)
{
    m_error = error;
    Discard();
    return false;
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

void AtomicFile::RemoveStaleTemporaries(const fs::path& target)
{
    const fs::path resolved = SavingResolved(target);
    const std::string name = resolved.filename().string();
    std::error_code ec;
    fs::directory_iterator it(SavingFolderOf(resolved), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (TargetOfTemporary(it->path().filename().string()) == name)
            RemoveIfStale(it->path());
}

bool AtomicFile::Open()
{
    Discard();
    m_error = 0;
    struct stat existing
    {
    };
    const bool exists = ::stat(m_target.c_str(), &existing) == 0;
    m_inPlace = exists && !S_ISREG(existing.st_mode);
    if (m_inPlace)
        return true;

    RemoveStaleTemporaries(m_target);
    // Created as any file there would be, or with no more rights than the old
    // file has (the old mode is set exactly once the temporary is ours): no
    // one may open the temporary whom the target would refuse.
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
    const std::string prefix = (m_target.parent_path() / SavingPrefix(m_target)).string();
    for (int attempt = 0; attempt < kSavingAttempts; ++attempt)
    {
        const fs::path candidate = prefix + SavingRandomPart();
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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
        m_lock = fd;
        m_temporary = candidate;
        if (exists && ::fchmod(fd, mode) != 0)
            return Fail(errno);
        return true;
    }
    return Fail(EEXIST);
}

bool AtomicFile::Commit()
{
    if (m_inPlace)
        return true;
    if (m_temporary.empty())
        return Fail(m_error ? m_error : EBADF);
    // The lock keeps other saves off the temporary; anything else that
    // removed or replaced it meanwhile fails the save rather than renaming a
    // file that was never flushed.
    if (!SavingStillNamed(m_lock, m_temporary))
        return Fail(ENOENT);
    if (::fsync(m_lock) != 0 || ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return Fail(errno);
    m_temporary.clear();
    Discard();

    // The rename lasts only once the folder is on the disk too.
    const int folder = ::open(SavingFolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return Fail(errno);
    const int synced = m_seams.syncFolder ? m_seams.syncFolder(folder) : (::fsync(folder) == 0 ? 0 : errno);
    ::close(folder);
    if (synced != 0)
        return Fail(synced);
    return true;
}

bool AtomicFile::Replace(const fs::path& target, std::string_view bytes, int* error)
{
    AtomicFile file(target);
    const auto told = [error](bool ok, int why)
    {
        if (error)
            *error = ok ? 0 : why;
        return ok;
    };
    if (!file.Open())
        return told(false, file.Error());
    const int fd = ::open(file.WritePath().c_str(), O_WRONLY | O_CLOEXEC | (file.m_inPlace ? O_TRUNC : 0));
    if (fd < 0)
        return told(false, errno);
    int why = 0;
    for (std::size_t done = 0; why == 0 && done < bytes.size();)
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            why = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && why == 0)
        why = errno;
    if (why != 0)
        return told(false, why);
    const bool committed = file.Commit();
    return told(committed, file.Error());
}
} // namespace zyn
