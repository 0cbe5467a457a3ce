#include "platform/ProfileLock.h"

#include "platform/Clock.h"
#include "platform/RegularFile.h"

#include <QLockFile>
#include <QString>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zyn
{
namespace
{
// How long one look at QSettings' lock waits before the holder is looked at
// again (QLockFile tries again after 100, 200, 400 ms within it).
constexpr int kLookMs = 1000;

std::optional<ProfileLock::Mark> MarkOf(const fs::path& lockName)
{
    struct stat st
    {
    };
    if (::lstat(lockName.c_str(), &st) != 0)
        return std::nullopt;
    return ProfileLock::Mark{st.st_dev, st.st_ino,
                             static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
} // namespace

ProfileLock::ProfileLock(fs::path file, std::uint32_t stalledMs)
    : m_file(std::move(file)), m_lockName(m_file.string() + ".lock"), m_stalledMs(stalledMs)
{
}

ProfileLock::~ProfileLock()
{
    m_qt.reset(); // removes QSettings' lock while the turn is still ours
    if (m_queue >= 0)
        ::close(m_queue); // lets the next one in
}

void ProfileLock::Queue()
{
    const fs::path folder = m_file.has_parent_path() ? m_file.parent_path() : fs::path(".");
    // flock, not fcntl: an fcntl lock is dropped when the process closes any
    // descriptor of the folder (the save's own flush of it does), and holds
    // nothing against another thread of the same process.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    int locked;
    do
        locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
    {
        ::close(fd);
        return;
    }
    m_queue = fd;
}

bool ProfileLock::LockNamesUsable()
{
    for (const fs::path& name : {m_lockName, fs::path(m_lockName.string() + ".rmlock")})
    {
        struct stat st
        {
        };
        if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        {
            m_problemName = name;
            m_problem = RegularFile::NotRegularText(st.st_mode);
            return false;
        }
    }
    return true;
}

bool ProfileLock::Take(std::optional<Mark>& givenUpOn)
{
    Queue();
    if (!LockNamesUsable())
        return true;
    m_qt = std::make_unique<QLockFile>(QString::fromStdString(m_lockName.string()));
    std::optional<Mark> seen = MarkOf(m_lockName);
    std::uint32_t since = GetTickCount();
    for (int wait = 0;; wait = kLookMs)
    {
        if (m_qt->tryLock(wait))
        {
            givenUpOn.reset();
            return true;
        }
        // A lock that cannot be made (a full disk, a folder without rights)
        // leaves the save to find out why for itself.
        if (m_qt->error() != QLockFile::LockFailedError || !LockNamesUsable())
        {
            m_qt.reset();
            return true;
        }
        const std::optional<Mark> now = MarkOf(m_lockName);
        if (now != seen)
        {
            seen = now; // another holder: the lock changes hands
            since = GetTickCount();
            continue;
        }
        if (now && (now == givenUpOn || GetTickCount() - since >= m_stalledMs))
        {
            givenUpOn = now;
            m_qt.reset();
            return false;
        }
    }
}
} // namespace zyn
