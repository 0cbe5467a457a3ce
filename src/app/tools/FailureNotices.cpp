#include "app/tools/FailureNotices.h"

#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"

#include <QCoreApplication>
#include <QMetaObject>

std::shared_ptr<FailureNotices> FailureNotices::Make()
{
    return std::make_shared<FailureNotices>(Key());
}

void FailureNotices::Tell(const CString& text, bool alsoInBox)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back({text, alsoInBox});
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
    {
        Flush();
        return;
    }
    // Never told at once, not even once shut-down has begun: the teller may
    // be a log listener in the middle of a line (the log file that failed),
    // and a box runs an event loop in which the next line would reach that
    // listener again. Should the loop never get to it, the next Flush on the
    // GUI thread does: shut-down's own (ToBoxes) or the host's last.
    QMetaObject::invokeMethod(
        app,
        [weak = weak_from_this()]
        {
            if (const std::shared_ptr<FailureNotices> self = weak.lock())
                self->Flush();
        },
        Qt::QueuedConnection);
}

void FailureNotices::ToBoxes()
{
    {
        const std::lock_guard lock(m_mutex);
        m_toBoxes = true;
    }
    Flush();
}

void FailureNotices::Flush()
{
    // One at a time: a box runs an event loop of its own, in which a queued
    // Flush or a new notice may come.
    for (;;)
    {
        Notice next;
        bool toBoxes = false;
        {
            const std::lock_guard lock(m_mutex);
            if (m_waiting.empty())
                return;
            next = std::move(m_waiting.front());
            m_waiting.pop_front();
            toBoxes = m_toBoxes;
        }
        if (!toBoxes)
        {
            tostream errors("Error Log");
            errors << next.text << "\n" << std::flush;
        }
        if (toBoxes || next.alsoInBox)
            zyn::AfxMessageBox(next.text.GetString(), zyn::MB_OK | zyn::MB_ICONWARNING);
    }
}
