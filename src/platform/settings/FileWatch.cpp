#include "platform/settings/FileWatch.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zyn
{
namespace
{
// Of a folder, only names coming and going: a lock made or removed, a save's
// temporary made or renamed over the file. What its other files are written
// with is not asked for, so a busy folder (the temporary one) costs little.
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Of the file itself: written and closed, written, times, rights or links
// changed (another file renamed over it), gone. Not opens or reads, which
// the store's own looks make.
constexpr std::uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

fs::path FolderOf(const fs::path& file)
{
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}
} // namespace

FileWatch::FileWatch(const fs::path& file)
{
    std::error_code ec;
    m_resolved = fs::weakly_canonical(file, ec);
    if (ec)
        m_resolved = file;
    const std::string name = file.filename().string();
    m_names = {name, name + ".lock", name + ".lock.rmlock", m_resolved.filename().string()};
    m_stems = {AtomicFile::SavingStem(m_resolved.filename().string())};
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    for (const fs::path& folder : {FolderOf(file), FolderOf(m_resolved)})
    {
        const int watch = ::inotify_add_watch(m_fd, folder.c_str(), kFolderEvents);
        if (watch < 0)
        {
            // Half a watch would miss what happens in the other folder.
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        if (std::find(m_folders.begin(), m_folders.end(), watch) == m_folders.end())
            m_folders.push_back(watch);
    }
    WatchTheFile();
}

FileWatch::~FileWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileWatch::WatchTheFile()
{
    // The file that has the name now (a save renames a new one over it); none
    // while there is none.
    m_file = ::inotify_add_watch(m_fd, m_resolved.c_str(), kFileEvents);
}

bool FileWatch::Relevant(const std::string& name) const
{
    if (std::find(m_names.begin(), m_names.end(), name) != m_names.end())
        return true;
    const std::optional<std::string> target = AtomicFile::TargetOfTemporary(name);
    return target && std::find(m_stems.begin(), m_stems.end(), *target) != m_stems.end();
}

bool FileWatch::Drain()
{
    bool relevant = false;
    bool fileNamed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;)
    {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW)
                relevant = fileNamed = true; // events were lost: anything may have changed
            else if (event->wd == m_file && m_file >= 0)
                relevant = true; // the file itself, or the one renamed away
            else if (event->len == 0)
                relevant = relevant || (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
            else if (Relevant(event->name))
            {
                relevant = true;
                fileNamed = fileNamed || event->name == m_resolved.filename().string();
            }
        }
    }
    if (fileNamed)
        WatchTheFile();
    if (relevant)
        ++m_changes;
    return relevant;
}

std::uint64_t FileWatch::Changes()
{
    if (m_fd >= 0)
        Drain();
    return m_changes;
}

bool FileWatch::WaitForChange(std::chrono::milliseconds timeout, int wake)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (m_fd >= 0 && Drain())
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waits[2] = {{m_fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(waits, 2, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (waits[1].revents & POLLIN) != 0)
            return m_fd >= 0 && Drain();
    }
}
} // namespace zyn
