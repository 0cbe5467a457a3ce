#include "projector/batch/BatchEventPump.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace
{
// Wakes a waiting event loop now and then, so time-outs are seen.
constexpr int kTickMs = 50;
} // namespace

BatchEventPump::BatchEventPump()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

BatchEventPump::~BatchEventPump()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool BatchEventPump::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        m_quit = true;
    return false;
}

void BatchEventPump::DispatchPending()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BatchEventPump::WaitForEvent()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BatchEventPump::Sleep(std::uint32_t ms, const std::function<bool()>& stop)
{
    const std::uint32_t start = zyn::GetTickCount();
    QTimer tick;
    tick.start(kTickMs);
    while (!(stop && stop()) && !QuitRequested())
    {
        const std::uint32_t elapsed = zyn::GetTickCount() - start;
        if (elapsed >= ms)
            break;
        if (ms - elapsed < static_cast<std::uint32_t>(kTickMs))
            tick.start(static_cast<int>(ms - elapsed));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

bool BatchEventPump::QuitRequested()
{
    return m_quit || QCoreApplication::closingDown();
}
