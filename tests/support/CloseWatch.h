#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zyn::test
{
// Counts the close events a window receives (asked for, put off or carried
// out alike). Watches `window` for its own lifetime when given one; else the
// test installs it as an event filter itself.
class CloseWatch : public QObject
{
public:
    CloseWatch() = default;
    explicit CloseWatch(QWidget& window) : m_window(&window) { window.installEventFilter(this); }
    ~CloseWatch() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;

    int closes = 0;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            ++closes;
        return false;
    }

private:
    QPointer<QWidget> m_window;
};
} // namespace zyn::test
