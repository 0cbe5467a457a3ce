#pragma once

#include "app/widgets/MdiCloseButton.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <optional>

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

// The point in the middle of the close button in `window`'s title bar, as
// the wait's input rule finds it; null when there is none.
inline std::optional<QPoint> CloseButtonOf(QMdiSubWindow& window)
{
    QRect button;
    for (int y = 0; y < std::min(window.height(), 60); ++y)
        for (int x = 0; x < window.width(); ++x)
            if (zyn::MdiWindowWhoseCloseButtonIsAt(window, QPoint(x, y)) == &window)
                button |= QRect(x, y, 1, 1);
    if (button.isEmpty())
        return std::nullopt;
    return button.center();
}
} // namespace zyn::test
