#include "app/shell/end/EndSignals.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zyn
{
namespace
{
// The write end of the live EndSignals' socket pair, for the handler: a
// handler takes no argument but the signal's number. -1 while none lives.
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it");

// A byte to `fd`, again when a signal cut the write short.
void WriteByte(int fd, unsigned char byte)
{
    ssize_t written;
    do
        written = ::write(fd, &byte, 1);
    while (written < 0 && errno == EINTR);
}

extern "C" void OnEndSignal(int signal)
{
    // Only async-signal-safe calls here. A full socket (thousands of signals
    // not yet read) drops this one: those waiting already ask for the end.
    const int savedErrno = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0)
        WriteByte(fd, static_cast<unsigned char>(signal));
    errno = savedErrno;
}

void MakePair(int& readEnd, int& writeEnd)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("EndSignals: no socket pair for the signals");
    readEnd = ends[0];
    writeEnd = ends[1];
}

void CloseIfOpen(int fd)
{
    if (fd >= 0)
        ::close(fd);
}
} // namespace

EndSignals::EndSignals(std::function<void(int signal)> received, Taking taking)
    : m_received(std::move(received)), m_taking(std::move(taking))
{
    int stop[2];
    try
    {
        MakePair(m_signalRead, m_signalWrite);
        MakePair(m_loopRead, m_loopWrite);
        if (::pipe2(stop, O_CLOEXEC) != 0)
            throw std::runtime_error("EndSignals: no pipe for the signals' thread");
    }
    catch (...)
    {
        for (const int fd : {m_signalRead, m_signalWrite, m_loopRead, m_loopWrite})
            CloseIfOpen(fd);
        throw;
    }
    m_stopRead = stop[0];
    m_stopWrite = stop[1];
    int expected = -1;
    if (!g_writeEnd.compare_exchange_strong(expected, m_signalWrite))
    {
        for (const int fd : {m_signalRead, m_signalWrite, m_loopRead, m_loopWrite, m_stopRead, m_stopWrite})
            ::close(fd);
        throw std::logic_error("EndSignals: only one at a time");
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_loopRead, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { ReadPending(); });
    m_thread = std::jthread([this](std::stop_token stop) { Take(stop); });

    for (std::size_t i = 0; i < kSignals.size(); ++i)
    {
        struct sigaction current = {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        // A read or a wait of the program that the signal cuts short goes on.
        action.sa_flags = SA_RESTART;
        m_installed[i] = ::sigaction(kSignals[i], &action, &m_previous[i]) == 0;
    }
}

EndSignals::~EndSignals()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (m_installed[i])
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
    g_writeEnd.store(-1);
    m_thread.request_stop();
    WriteByte(m_stopWrite, 0);
    if (m_thread.joinable())
        m_thread.join();
    m_notifier.reset();
    for (const int fd : {m_signalRead, m_signalWrite, m_loopRead, m_loopWrite, m_stopRead, m_stopWrite})
        ::close(fd);
}

bool EndSignals::Handles(int signal) const
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (kSignals[i] == signal)
            return m_installed[i];
    return false;
}

std::string EndSignals::Name(int signal)
{
    switch (signal)
    {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal " + std::to_string(signal);
    }
}

void EndSignals::Take(std::stop_token stop)
{
    using Clock = std::chrono::steady_clock;
    pollfd watched[2] = {{m_signalRead, POLLIN, 0}, {m_stopRead, POLLIN, 0}};
    int first = 0;
    Clock::time_point firstAt;
    bool armed = false;
    while (!stop.stop_requested())
    {
        // While the moment of the first signal lasts, the thread wakes at its
        // end: from then on a signal is a second request.
        int timeoutMs = -1;
        if (first != 0 && !armed && m_taking.lastWords)
        {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(firstAt + kOneRequest - Clock::now());
            timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = ::poll(watched, 2, timeoutMs);
        if (first != 0 && !armed && m_taking.lastWords && Clock::now() >= firstAt + kOneRequest)
        {
            armed = true;
            if (m_taking.armed)
                m_taking.armed(first);
        }
        if (ready <= 0)
            continue; // the moment's end, or a signal handled on this thread
        if (watched[1].revents != 0)
            return;
        unsigned char bytes[64];
        const ssize_t count = ::read(m_signalRead, bytes, sizeof bytes);
        for (ssize_t i = 0; i < count; ++i)
        {
            const int signal = bytes[i];
            if (first == 0)
            {
                first = signal;
                firstAt = Clock::now();
                if (m_taking.first)
                    m_taking.first(signal);
            }
            else if (armed)
            {
                const std::string words = m_taking.lastWords(signal, first);
                if (!words.empty())
                    std::fprintf(stderr, "%s\n", words.c_str());
                // At once: no leak check, which would count what the end
                // under way holds as lost.
                std::fflush(nullptr);
                RaiseWithDefaultAction(signal);
            }
            WriteByte(m_loopWrite, bytes[i]);
        }
    }
}

void EndSignals::ReadPending()
{
    // Every signal that came so far, in order. What `received` does may turn
    // the loop again (a signal coming then is read by the next activation).
    unsigned char bytes[64];
    for (;;)
    {
        const ssize_t count = ::read(m_loopRead, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            if (m_received)
                m_received(bytes[i]);
    }
}

void EndSignals::RaiseWithDefaultAction(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

void EndSignals::EndBy(int signal)
{
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check of a sanitizer build runs at exit(), which an end by
    // the signal never reaches: it runs here, so this end is checked as any.
    __lsan_do_leak_check();
#endif
    RaiseWithDefaultAction(signal);
}
} // namespace zyn
