#include "app/shell/end/EndSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

extern "C" void OnEndSignal(int signal)
{
    // Only async-signal-safe calls here. A full socket (thousands of signals
    // not yet read) drops this one: those waiting already ask for the end.
    const int savedErrno = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0)
    {
        const auto byte = static_cast<unsigned char>(signal);
        ssize_t written;
        do
            written = ::write(fd, &byte, 1);
        while (written < 0 && errno == EINTR);
    }
    errno = savedErrno;
}
} // namespace

EndSignals::EndSignals(std::function<void(int signal)> received) : m_received(std::move(received))
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("EndSignals: no socket pair for the signals");
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    int expected = -1;
    if (!g_writeEnd.compare_exchange_strong(expected, m_writeEnd))
    {
        ::close(m_readEnd);
        ::close(m_writeEnd);
        throw std::logic_error("EndSignals: only one at a time");
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { ReadPending(); });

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
    m_notifier.reset();
    ::close(m_readEnd);
    ::close(m_writeEnd);
}

bool EndSignals::Handles(int signal) const
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (kSignals[i] == signal)
            return m_installed[i];
    return false;
}

void EndSignals::ReadPending()
{
    // Every signal that came so far, in order. What `received` does may turn
    // the loop again (a signal coming then is read by the next activation).
    unsigned char bytes[64];
    for (;;)
    {
        const ssize_t count = ::read(m_readEnd, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            if (m_received)
                m_received(bytes[i]);
    }
}

void EndSignals::EndBy(int signal)
{
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check of a sanitizer build runs at exit(), which an end by
    // the signal never reaches: it runs here, so this end is checked as any.
    __lsan_do_leak_check();
#endif
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}
} // namespace zyn
