#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class QObject;

// Device debug text from the USB reader thread to the GUI thread: the
// reader's callback queues the report's text and posts the registered
// message "ZYN Projector Debug Message" to the main window; the GUI thread's
// handler drains the queue into the "Projector Debug" channel.
class ProjectorDebugHandOff
{
public:
    static constexpr const char* kMessageName = "ZYN Projector Debug Message";
    static constexpr const char* kChannel = "Projector Debug";
    // A report is 65 bytes: text from byte 5, its length at bytes 3-4.
    static constexpr std::size_t kReportSize = 65;
    static constexpr std::size_t kTextOffset = 5;
    static constexpr std::size_t kMaxText = kReportSize - kTextOffset;
    // Texts waiting beyond this drop the oldest (a reader far ahead of a
    // stalled GUI must not eat the memory).
    static constexpr std::size_t kMaxQueued = 10000;

    ProjectorDebugHandOff();
    ~ProjectorDebugHandOff();
    ProjectorDebugHandOff(const ProjectorDebugHandOff&) = delete;
    ProjectorDebugHandOff& operator=(const ProjectorDebugHandOff&) = delete;

    // Starts with the main window as the message's target; false (and off)
    // without one.
    bool Start(QObject* mainWindow);
    // Clears the USB callback and the handler and empties the queue.
    void Stop();
    bool IsOn() const;

    // The reader thread's side, also callable directly (tests).
    void OnReport(const std::uint8_t* report);
    // The GUI thread's side: writes every queued text; true (handled).
    bool Drain();

    std::uint32_t GetMessage() const { return m_message; }
    std::size_t QueuedCount() const;

private:
    struct Shared
    {
        std::mutex mutex;
        std::deque<std::string> queue;
        std::atomic<QObject*> target{nullptr};
        std::atomic<bool> overflowed{false};
    };
    static void Queue(Shared& shared, std::uint32_t message, const std::uint8_t* report);

    // Shared with the callback the USB layer holds, so a report in flight
    // while the hand-off stops still meets live state.
    std::shared_ptr<Shared> m_shared;
    std::uint32_t m_message;
};
