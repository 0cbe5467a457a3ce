/*
 * Watches a folder through inotify and replaces each new file that AtomicFile takes for a
 * temporary with a symbolic link. The constructor starts the thread only if the watch was set up,
 * and Run loops there until the destructor raises the stop flag.
 */
#include "support/TemporarySwapper.h"

#include "platform/AtomicFile.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zyn::test
{
TemporarySwapper::TemporarySwapper(const std::filesystem::path& folder, const std::filesystem::path& other)
    : m_folder(folder), m_other(other)
{
    m_watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_watch >= 0 && ::inotify_add_watch(m_watch, folder.c_str(), IN_CREATE) < 0)
    {
        ::close(m_watch);
        m_watch = -1;
    }
    if (m_watch >= 0)
        m_thread = std::jthread([this] { Run(); });
}

TemporarySwapper::~TemporarySwapper()
{
    m_stop = true;
    // Joined before the descriptor is closed, as the thread still polls and reads it.
    if (m_thread.joinable())
        m_thread.join();
    if (m_watch >= 0)
        ::close(m_watch);
}

void TemporarySwapper::Run()
{
    alignas(inotify_event) char events[8192];
    pollfd ready{m_watch, POLLIN, 0};
    while (!m_stop)
    {
        // The 20 ms limit lets the loop see the stop flag even when nothing happens in the folder.
        if (::poll(&ready, 1, 20) <= 0)
            continue;
        const ssize_t got = ::read(m_watch, events, sizeof events);
        for (ssize_t at = 0; at < got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // Records vary in length: the name follows the fixed part, and len counts it with its
            // padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len > 0 ? event->name : "";
            const std::filesystem::path temporary = m_folder / name;
            struct stat st
            {
            };
            // Its own links show up here too; they are left alone.
            if (!AtomicFile::TargetOfTemporary(name) || ::lstat(temporary.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
                continue;
            if (::unlink(temporary.c_str()) == 0 && ::symlink(m_other.c_str(), temporary.c_str()) == 0)
                ++m_swapped;
        }
    }
}
} // namespace zyn::test
