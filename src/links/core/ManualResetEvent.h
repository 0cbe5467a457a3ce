#pragma once

#include <condition_variable>
#include <mutex>

// An event that stays set until reset: set from one thread (a device
// watcher), waited for or tested on another.
class ManualResetEvent
{
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was set within timeoutMs (real time).
    bool Wait(int timeoutMs);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};
