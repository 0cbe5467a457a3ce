#pragma once

#include <QObject>
#include <QPointF>

#include <functional>

class QEvent;

namespace zyn
{
// Idle processing with the class library's count semantics, over the Qt event
// loop. When the main loop has nothing left to do (the dispatcher is about to
// block), the handler is called with count 0; while it answers true it is
// called again with 1, 2, ... once per pass of the loop, so events that arrive
// in between are handled first. When it answers false, idle processing stops
// until an event that may have changed something arrives (input, a timer, a
// posted message); the count then starts at 0 again. A paint is not such an
// event: idle work that repaints would otherwise start itself over for ever.
// Nothing runs while the loop is blocked, so an idle application uses no CPU.
//
// Only the outermost event loop idles: modal dialogs and the wait loops run
// their own loops, in which the application's idle processing does not run.
class IdleDriver : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<bool(long count)>;

    explicit IdleDriver(Handler handler, QObject* parent = nullptr);
    ~IdleDriver() override;

    // Watches the GUI thread's loop; starts armed, count 0.
    void Start();
    void Stop();
    bool IsRunning() const { return m_running; }

    // As if an input event had arrived.
    void Rearm();

    // Whether an event counts as one after which idle processing starts over:
    // everything the class library treated as a message that can change state,
    // i.e. input (a mouse move only when the pointer moved), timers, posted
    // messages and queued calls, but never a paint. `lastMousePos` tracks the
    // pointer.
    static bool IsIdleResetEvent(const QEvent& event, QPointF& lastMousePos);

    // While one of these lives on the GUI thread (a modal wait loop runs), the
    // application's idle processing is held back.
    class ModalScope
    {
    public:
        ModalScope();
        ~ModalScope();
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void OnAboutToBlock();
    void Kick();

    Handler m_handler;
    bool m_running = false;
    bool m_armed = true;
    bool m_kickPending = false;
    bool m_inHandler = false;
    long m_count = 0;
    QPointF m_lastMousePos;
    QMetaObject::Connection m_blockConnection;
};
} // namespace zyn
