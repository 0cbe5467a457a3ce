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
// Changes of a name in the folder: written and closed, written, times or
// rights, made, removed, renamed away or over it. Not opens or reads, which
// the store's own looks make.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                        IN_ONLYDIR;

fs::path FolderOf(const fs::path& file)
{
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}
} // namespace

FileWatch::FileWatch(const fs::path& file)
{
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(file, ec);
    if (ec)
        resolved = file;
    const std::string name = file.filename().string();
    m_names = {name, name + ".lock", name + ".lock.rmlock", resolved.filename().string()};
    m_stems = {AtomicFile::SavingStem(resolved.filename().string())};
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    for (const fs::path& folder : {FolderOf(file), FolderOf(resolved)})
    {
        const int watch = ::inotify_add_watch(m_fd, folder.c_str(), kFolderEvents);
        if (watch < 0)
        {
            // Half a watch would miss what happens in the other folder.
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        if (std::find(m_watches.begin(), m_watches.end(), watch) == m_watches.end())
            m_watches.push_back(watch);
    }
}

FileWatch::~FileWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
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
            // The folder itself gone or moved, or events lost: anything may
            // have changed.
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW)) != 0 ||
                (event->len > 0 && Relevant(event->name)))
                relevant = true;
        }
    }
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
