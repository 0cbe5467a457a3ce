#pragma once

#include "platform/CString.h"

#include <deque>
#include <memory>
#include <mutex>

// Failures the user must hear of though the code that met them can do nothing
// about them (a settings file that cannot be written, a log file that lost
// lines). They may be told from any thread; each reaches the user once.
//
// While the main window is up a notice is a line of the "Error Log" (without
// a window that channel is echoed on standard error), written from the event
// loop: the failure may be found in the middle of writing a log line. Once
// the window has closed or the loop has ended nobody reads that pane, and a
// call queued to the loop may never run: what still waits then, and whatever
// comes later, is shown in a box instead (without a window the box service
// prints it on standard error), from the loop if it still runs, else at the
// GUI thread's next Flush(): shut-down flushes at each of its steps that may
// fail. Never from inside Tell: a box there would open inside whatever told
// the failure (a log listener writing a line), and the lines written while
// it is up would reach that listener again.
//
// Made shared: the settings store's reporter may be called on another thread
// while the shell goes away, so it keeps the notices alive, and the calls
// queued to the loop hold them weakly, doing nothing once they are gone.
class FailureNotices : public std::enable_shared_from_this<FailureNotices>
{
public:
    static std::shared_ptr<FailureNotices> Make();

    // Only Make() can give the key: a copy not held by a shared pointer
    // would lose every notice queued to the loop.
    class Key
    {
        friend class FailureNotices;
        Key() = default;
    };
    explicit FailureNotices(Key) {}
    FailureNotices(const FailureNotices&) = delete;
    FailureNotices& operator=(const FailureNotices&) = delete;

    // Any thread. With `alsoInBox` the line is followed by a box while the
    // window is up (a failure a user at the window must not miss).
    void Tell(const CString& text, bool alsoInBox = false);
    // GUI thread: nobody reads the "Error Log" any more (the main window
    // closed, the loop ended). Shows what waits; later notices are boxes.
    void ToBoxes();
    // GUI thread: tells what waits, the way notices go now.
    void Flush();

private:
    struct Notice
    {
        CString text;
        bool alsoInBox = false;
    };

    std::mutex m_mutex;
    std::deque<Notice> m_waiting;
    bool m_toBoxes = false;
};
