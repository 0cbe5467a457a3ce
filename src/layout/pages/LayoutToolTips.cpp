#include "layout/pages/LayoutToolTips.h"

#include "layout/pages/ConsumerWnd.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QWidget>

namespace
{
// The tip window Qt shows: a label of its own class among the top-level
// windows.
QLabel* ShownTipLabel()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible())
            return qobject_cast<QLabel*>(window);
    return nullptr;
}
} // namespace

LayoutToolTips::LayoutToolTips(ConsumerWnd& window, QWidget& panel)
    : m_window(window), m_panel(panel)
{
    panel.installEventFilter(this);
}

QWidget* LayoutToolTips::HitTest(const QPoint& at) const
{
    QWidget* child = m_panel.childAt(at);
    while (child && child->parentWidget() != &m_panel)
        child = child->parentWidget();
    return child;
}

bool LayoutToolTips::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_panel || event->type() != QEvent::ToolTip)
        return false;
    try
    {
        const auto* help = static_cast<QHelpEvent*>(event);
        QWidget* control = HitTest(help->pos());
        const CString text = m_window.GetTipText(control);
        if (!control || text.IsEmpty())
        {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), text.ToQString(), control);
        if (QLabel* tip = ShownTipLabel())
        {
            tip->setMaximumWidth(kMaxTipWidth);
            tip->setWordWrap(true);
            tip->adjustSize();
            tip->raise();
        }
    }
    catch (...)
    {
        // A tip is never worth an error leaving the event loop.
    }
    return true;
}
