#pragma once

#include <QObject>

#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QSocketNotifier;

namespace zyn
{
// The signals that ask a program to end (SIGTERM: a logout, a shutdown, kill;
// SIGHUP: its terminal closed; SIGINT: Ctrl+C in that terminal), brought to
// the GUI thread's event loop, so the program can end as its close box ends
// it instead of dying where it stands with nothing saved.
//
// The handler only writes the signal's number into a socket pair (write() is
// async-signal-safe). A thread of this object's own reads it at once, also
// while the GUI thread is blocked (a save that waits for another program,
// which a run nobody sees waits out): it gives the signal to `taking` there,
// then hands it on to the loop, where a socket notifier gives each signal, in
// the order they came, to `received`. A signal that comes while the loop is
// busy or while `received` runs waits in the socket, so none is lost and none
// interrupts the code that runs. A signal the program was started with
// ignored (nohup, a background job of a shell without job control) stays
// ignored: whoever started it asked for that.
//
// One at a time: the handler finds the socket through one process-wide slot.
// The destructor puts back what each signal did before.
class EndSignals final : public QObject
{
public:
    static constexpr std::array<int, 3> kSignals{SIGHUP, SIGINT, SIGTERM};

    // Signals that come within this moment of the first are one request to
    // end, not a second: a logout sends SIGTERM and SIGHUP together, a
    // closed terminal reaches a program and the script that started it,
    // which passes the signal on as well.
    static constexpr std::chrono::milliseconds kOneRequest{1000};

    // What the signals' thread does with a signal before the loop hears of
    // it. All are called on that thread, so they must not wait for the GUI
    // thread nor touch what it alone may touch.
    struct Taking
    {
        // The first signal: the end begins (cut short what would hold it).
        std::function<void(int signal)> first;
        // Given, a signal after the moment of the first (kOneRequest) ends
        // the process at once by that signal, whatever the GUI thread is
        // doing: whoever sends a second one will not wait for the first
        // one's end. What it answers (`first` is the signal of the end under
        // way) is written to standard error first, as one line: what the end
        // had not done yet.
        std::function<std::string(int signal, int first)> lastWords;
        // With `lastWords`: called once that moment has passed and the end
        // still goes on; from now on a signal ends the process at once.
        std::function<void(int first)> armed;
    };

    explicit EndSignals(std::function<void(int signal)> received, Taking taking = {});
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Whether `signal` is handled here (it was not ignored at start).
    bool Handles(int signal) const;

    // "SIGTERM", "SIGHUP", "SIGINT"; "signal N" for any other.
    static std::string Name(int signal);

    // Ends the process by `signal` with the signal's default action, so that
    // its parent sees it ended by that signal (a shell reports 128 + N and
    // stops a script on SIGINT). Standard output and error are flushed first.
    // Returns only when the signal cannot end the process (ignored or
    // blocked for good); the caller then ends with 128 + signal.
    static void EndBy(int signal);

private:
    void Take(std::stop_token stop);
    void ReadPending();
    // The default action of `signal`, unblocked in the calling thread, and
    // the signal raised: what a program does that ends by it.
    static void RaiseWithDefaultAction(int signal);

    std::function<void(int)> m_received;
    Taking m_taking;
    // Handler to thread, thread to loop, and the thread's stop.
    int m_signalRead = -1;
    int m_signalWrite = -1;
    int m_loopRead = -1;
    int m_loopWrite = -1;
    int m_stopRead = -1;
    int m_stopWrite = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::array<struct sigaction, kSignals.size()> m_previous{};
    std::array<bool, kSignals.size()> m_installed{};
    std::jthread m_thread; // last: it runs once the rest is there
};
} // namespace zyn
