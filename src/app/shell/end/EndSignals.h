#pragma once

#include <QObject>

#include <array>
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace zyn
{
// The signals that ask a program to end (SIGTERM: a logout, a shutdown, kill;
// SIGHUP: its terminal closed; SIGINT: Ctrl+C in that terminal), brought to
// the GUI thread's event loop, so the program can end as its close box ends
// it instead of dying where it stands with nothing saved.
//
// The handler only writes the signal's number into a socket pair (write() is
// async-signal-safe); a socket notifier reads it in the loop and hands each
// signal, in the order they came, to `received`. A signal that comes while
// the loop is busy or while `received` runs waits in the socket, so none is
// lost and none interrupts the code that runs. A signal the program was
// started with ignored (nohup, a background job of a shell without job
// control) stays ignored: whoever started it asked for that.
//
// One at a time: the handler finds the socket through one process-wide slot.
// The destructor puts back what each signal did before.
class EndSignals final : public QObject
{
public:
    static constexpr std::array<int, 3> kSignals{SIGHUP, SIGINT, SIGTERM};

    explicit EndSignals(std::function<void(int signal)> received);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Whether `signal` is handled here (it was not ignored at start).
    bool Handles(int signal) const;

    // Ends the process by `signal` with the signal's default action, so that
    // its parent sees it ended by that signal (a shell reports 128 + N and
    // stops a script on SIGINT). Standard output and error are flushed first.
    // Returns only when the signal cannot end the process (ignored or
    // blocked for good); the caller then ends with 128 + signal.
    static void EndBy(int signal);

private:
    void ReadPending();

    std::function<void(int)> m_received;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::array<struct sigaction, kSignals.size()> m_previous{};
    std::array<bool, kSignals.size()> m_installed{};
};
} // namespace zyn
