#include "platform/AtomicFile.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zyn
{
namespace
{
constexpr std::string_view kMarker = ".saving-";
constexpr std::size_t kRandomPart = 6; // mkstemp's XXXXXX

std::string TemporaryPrefix(const fs::path& target)
{
    return "." + target.filename().string() + std::string(kMarker);
}

bool IsTemporaryOf(const std::string& name, const std::string& prefix)
{
    return name.size() == prefix.size() + kRandomPart && name.starts_with(prefix);
}

bool SyncDescriptor(int fd)
{
    return ::fsync(fd) == 0;
}

bool SyncFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = SyncDescriptor(fd);
    return ::close(fd) == 0 && ok;
}

// The rename itself is made durable by flushing the folder that holds it.
void SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    SyncDescriptor(fd);
    ::close(fd);
}

fs::path Resolved(const fs::path& target)
{
    std::error_code ec;
    if (!fs::is_symlink(target, ec))
        return target;
    const fs::path resolved = fs::weakly_canonical(target, ec);
    return ec ? target : resolved;
}
} // namespace

AtomicFile::AtomicFile(const fs::path& target) : m_target(Resolved(target)) {}

AtomicFile::~AtomicFile()
{
    Discard();
}

void AtomicFile::Discard()
{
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
}

void AtomicFile::RemoveStaleTemporaries(const fs::path& target)
{
    const fs::path resolved = Resolved(target);
    const std::string prefix = TemporaryPrefix(resolved);
    std::error_code ec;
    fs::directory_iterator it(resolved.parent_path().empty() ? fs::path(".") : resolved.parent_path(), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (!IsTemporaryOf(name, prefix))
            continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        // Only our own regular files, and only when no live save holds the lock.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(it->path().c_str());
        ::close(fd);
    }
}

bool AtomicFile::Open()
{
    Discard();
    std::error_code ec;
    const fs::file_status status = fs::status(m_target, ec);
    m_inPlace = fs::exists(status) && !fs::is_regular_file(status);
    if (m_inPlace)
        return true;

    RemoveStaleTemporaries(m_target);
    std::string pattern = (m_target.parent_path() / TemporaryPrefix(m_target)).string() + "XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX) != 0)
    {
        ::unlink(pattern.c_str());
        ::close(fd);
        return false;
    }
    m_lock = fd;
    m_temporary = pattern;
    // The new file keeps the old one's permissions; a new file gets the usual ones.
    mode_t mode = 0;
    if (fs::exists(status))
        mode = static_cast<mode_t>(status.permissions() & fs::perms::mask);
    else
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    return true;
}

bool AtomicFile::Commit()
{
    if (m_inPlace)
        return true;
    if (m_temporary.empty())
        return false;
    if (!SyncFile(m_temporary) || ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
    {
        Discard();
        return false;
    }
    m_temporary.clear();
    Discard();
    SyncFolder(m_target.parent_path());
    return true;
}

bool AtomicFile::Replace(const fs::path& target, std::string_view bytes)
{
    AtomicFile file(target);
    if (!file.Open())
        return false;
    const int fd = ::open(file.WritePath().c_str(), O_WRONLY | O_CLOEXEC | (file.m_inPlace ? O_TRUNC : 0));
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();)
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    return ok && file.Commit();
}
} // namespace zyn
