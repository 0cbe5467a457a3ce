/*
 * Runs the saves on one thread that sleeps on an event descriptor between them. A wake sets a flag
 * and writes the descriptor; the loop takes the flag, saves, and tries a kept save again after
 * growing pauses. A stop goes through the stop token and the same descriptor.
 */
#include "platform/settings/SaveWorker.h"

#include "platform/settings/FileWatch.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zyn
{
SaveWorker::SaveWorker(Save save, const std::filesystem::path& file)
    : m_save(std::move(save)), m_watch(std::make_unique<FileWatch>(file)),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_wake < 0)
        throw std::runtime_error("SaveWorker: no event descriptor for the settings' worker");
    m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
    m_id = m_thread.get_id();
}

SaveWorker::~SaveWorker()
{
    Stop();
    ::close(m_wake);
}

void SaveWorker::Wake()
{
    // Set before the write: a worker woken earlier would find no flag and sleep on for up to 30 s.
    m_wanted = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void SaveWorker::AskToStop()
{
    m_thread.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void SaveWorker::Stop()
{
    AskToStop();
    // The worker cannot join itself, so a call from there only asks.
    if (m_thread.joinable() && !OnWorker())
        m_thread.join();
}

bool SaveWorker::Woken(std::chrono::milliseconds timeout)
{
    pollfd wake{m_wake, POLLIN, 0};
    const int ready = ::poll(&wake, 1, static_cast<int>(std::min<long long>(timeout.count(), 1 << 30)));
    std::uint64_t count = 0;
    // The descriptor does not block, so this returns at once after a timeout; one read clears the
    // count of several wakes.
    [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
    return ready > 0;
}

void SaveWorker::WaitForAChange(std::chrono::milliseconds timeout)
{
    if (m_watch->Watching())
    {
        m_watch->WaitForChange(timeout, m_wake);
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
        return;
    }
    Woken(timeout);
}

void SaveWorker::Run(std::stop_token stop)
{
    for (;;)
    {
        while (!stop.stop_requested() && !m_wanted.exchange(false))
            Woken(kLongestRetry);
        if (stop.stop_requested())
            return;
        // Changes seen before the save began are its own doing or what it
        // will find anyway: only those after its give-up wake it.
        m_watch->Changes();
        bool kept = m_save(stop);
        // The pauses run 1, 2, 4, 8, 16, then 30 s, and end early on a change or a wake.
        for (auto retry = kFirstRetry; kept && !stop.stop_requested(); retry = std::min(retry * 2, kLongestRetry))
        {
            WaitForAChange(retry);
            if (stop.stop_requested())
                return;
            // Cleared before the save, so that a change asked for while it runs still brings
            // another.
            m_wanted = false;
            m_watch->Changes();
            kept = m_save(stop);
        }
    }
}
} // namespace zyn
