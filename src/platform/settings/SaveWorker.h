#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <thread>

namespace zyn
{
class FileWatch;

// A thread of a settings store's own that makes its saves, one after the
// other, while the threads that write settings go on.
//
// A save may be kept behind another program (it gave up waiting for a
// writer, a holder of the turn or of QSettings' lock, and its changes stay
// to be tried again). Tried again and again on a clock, such a save would
// cost a look at every process of the machine each time, for as long as that
// program lives. It is tried again only when something it may wait for
// changed, as the kernel tells it (FileWatch: the file closed after writing,
// the lock removed, another copy's save made or gone), when a change is
// asked for meanwhile, and otherwise ever more rarely, from a second up to
// half a minute (a copy of this program ended in its turn lets go of it
// unseen). Each try gives up at once while nothing changed; the first that
// finds the way free lands.
class SaveWorker
{
public:
    // Saves what waits to be saved, its waits cut short once `stop` asks;
    // answers true when the save was kept behind another program.
    using Save = std::function<bool(std::stop_token stop)>;

    SaveWorker(Save save, const std::filesystem::path& file);
    // Stop(), where it was not called.
    ~SaveWorker();
    SaveWorker(const SaveWorker&) = delete;
    SaveWorker& operator=(const SaveWorker&) = delete;

    // Changes wait to be saved: the next save begins (a kept save is tried
    // again) as soon as the one under way is through.
    void Wake();
    // Any thread: cuts the wait of the save under way short; no save begins
    // from now on.
    void AskToStop();
    // Any thread but the worker's: AskToStop(), then waits for the thread's
    // end.
    void Stop();
    // Whether the calling thread is the worker's.
    bool OnWorker() const { return std::this_thread::get_id() == m_id; }

    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLongestRetry{30000};

private:
    void Run(std::stop_token stop);
    // Waits until `wake` is readable or the time passed; empties it.
    bool Woken(std::chrono::milliseconds timeout);
    // A kept save's wait: a change seen, a Wake(), or the retry's time.
    void WaitForAChange(std::chrono::milliseconds timeout);

    Save m_save;
    std::unique_ptr<FileWatch> m_watch;
    int m_wake = -1; // an eventfd: Wake() and a stop write it
    std::atomic<bool> m_wanted = false;
    std::thread::id m_id;
    std::jthread m_thread; // last: it runs once the rest is there
};
} // namespace zyn
