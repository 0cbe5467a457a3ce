#pragma once

#include <QObject>

class ConsumerWnd;
class QWidget;

// The tool tips of a layout page. Watching the panel that holds the page's
// controls, it answers the tip requests of every control, disabled and
// static ones included: the control under the point is found among the
// panel's children, and its text is the window's GetTipText for it. A
// control without text shows no tip; a tip wider than 400 pixels wraps.
class LayoutToolTips : public QObject
{
public:
    static constexpr int kMaxTipWidth = 400;

    // Watches the panel until either goes.
    LayoutToolTips(ConsumerWnd& window, QWidget& panel);

    // The panel's direct child that holds the widget at the point (panel
    // coordinates); null when none.
    QWidget* HitTest(const QPoint& at) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ConsumerWnd& m_window;
    QWidget& m_panel;
};
