/*
 * Drives Qt's event loop for tests through short nested loops, each ended by a timer, and looks
 * between them at whether the awaited condition holds. Event filters report paints, while timers
 * owned by small guard objects act in the middle of a loop that someone else runs. The timed waits
 * need a thread without a pending quit, since exec() would otherwise come back before any event is
 * handled. RanNormally turns that state into a test failure, and TakePendingQuit detects and
 * clears it.
 */
#include "support/GuiApplication.h"

#include "platform/gui/Application.h"
#include "support/GuiApp.h"

#include <QAbstractAnimation>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>

namespace zyn::test
{
Application& EnsureApplication()
{
    // The downcast holds because GuiApp() creates an Application and merely returns it as its base
    // class.
    return static_cast<Application&>(GuiApp());
}

namespace
{
// QEventLoop::exec() answers -1 without running when a quit is pending.
constexpr int kReturnedAtOnce = -1;

bool RanNormally(int execResult)
{
    // The loops checked here are ended through quit(), which gives 0, so -1 cannot be mistaken for
    // a normal end.
    if (execResult != kReturnedAtOnce)
        return true;
    ADD_FAILURE() << "the event loop returned at once: a QCoreApplication::exit() outside the main "
                     "loop left a quit pending (an uncancelled guard timer of an earlier test?)";
    return false;
}
} // namespace

void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    RanNormally(loop.exec());
}

void DeliverPendingEvents()
{
    // Null while no application exists, in which case the loop below does nothing. Otherwise the
    // first pass that finds no event to process ends it.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Bounded: something that posts itself again for ever would not end it.
    for (int pass = 0; dispatcher && pass < 10000 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass)
    {
    }
}

bool AnimationsStopped(const QObject* object)
{
    if (!object)
        return true;
    for (const QAbstractAnimation* animation :
         object->findChildren<QAbstractAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        if (animation->state() != QAbstractAnimation::Stopped)
            return false;
    return true;
}

bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before any waiting, so one that already holds costs no time. With a
    // timeout of 25 the slices end at about 10, 20 and 30 ms, so the wait can overrun by a slice;
    // the last done() still counts a success in that slice.
    while (!done() && elapsed.elapsed() < timeoutMs)
    {
        // Wake at least every 10 ms to look at the condition again.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        if (!RanNormally(loop.exec()))
            break;
    }
    return done();
}

namespace
{
// Sees the paint of a window or of anything in it.
class PaintSeen final : public QObject
{
public:
    // A filter on the application sees the events of every object in the GUI thread, which is how
    // paints of child widgets are noticed without a filter on each.
    explicit PaintSeen(QWidget& window) : m_window(&window) { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintSeen() override { QCoreApplication::instance()->removeEventFilter(this); }
    PaintSeen(const PaintSeen&) = delete;
    PaintSeen& operator=(const PaintSeen&) = delete;

    bool Seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_window)
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget && (widget == m_window || m_window->isAncestorOf(widget)))
                m_seen = true;
        // The event is only observed; returning true would keep the paint from its widget.
        return false;
    }

private:
    QPointer<QWidget> m_window;
    bool m_seen = false;
};
} // namespace

bool RunEventLoopUntilPainted(QWidget& window, int timeoutMs)
{
    const PaintSeen paint(window);
    // This only schedules a paint. A window that is not visible gets none, so the wait then runs
    // to its timeout.
    window.update();
    return RunEventLoopUntil([&] { return paint.Seen(); }, timeoutMs);
}

NextPaint::NextPaint(QWidget& widget) : m_widget(&widget)
{
    widget.installEventFilter(this);
}

NextPaint::~NextPaint()
{
    if (m_widget)
        m_widget->removeEventFilter(this);
}

bool NextPaint::eventFilter(QObject*, QEvent* event)
{
    // The callback is taken out before it runs, so a paint it causes cannot start it again, and it
    // may set a new onPaint for a later paint. It runs before the widget handles the event.
    if (event->type() == QEvent::Paint && onPaint)
        std::exchange(onPaint, nullptr)();
    return false;
}

WhenABoxShows::WhenABoxShows(std::function<void(QWidget& box)> onShown, int everyMs)
    : m_watch(std::make_unique<QTimer>())
{
    QObject::connect(m_watch.get(), &QTimer::timeout,
                     [watch = m_watch.get(), onShown = std::move(onShown)]
                     {
                         QWidget* box = QApplication::activeModalWidget();
                         if (!box || !box->isVisible())
                             return;
                         // Stopped first, because onShown may run an event loop of its own in
                         // which this timer would otherwise fire again for the same box.
                         watch->stop();
                         onShown(*box);
                     });
    m_watch->start(everyMs);
}

WhenABoxShows::~WhenABoxShows() = default;

MainLoopGuard::MainLoopGuard(int ms, int code) : m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    // Capturing `this` holds because the guard owns the timer: once the guard is gone, no timeout
    // can reach it.
    QObject::connect(m_timer.get(), &QTimer::timeout,
                     [this, code]
                     {
                         m_fired = true;
                         QCoreApplication::exit(code);
                     });
    m_timer->start(ms);
}

MainLoopGuard::~MainLoopGuard() = default;

bool TakePendingQuit()
{
    if (!QCoreApplication::instance())
        return false;
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(0); });
    // With a quit pending, exec() gives -1 before the zero timer can fire; without one, the timer
    // ends the probe with 0.
    if (probe.exec() != kReturnedAtOnce)
        return false;
    // The main loop clears the pending quit when it starts and again when it ends.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return true;
}
} // namespace zyn::test
