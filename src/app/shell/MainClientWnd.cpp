#include "app/shell/MainClientWnd.h"

#include <QEvent>
#include <QMdiSubWindow>

MainClientWnd::MainClientWnd(QWidget* parent) : QMdiArea(parent)
{
    setObjectName(QStringLiteral("MainClientWnd"));
}

// The area watches its sub-windows already; their deletion passes here.
bool MainClientWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete)
        if (auto* sub = qobject_cast<QMdiSubWindow*>(watched); sub && subWindowList().contains(sub))
        {
            sub->setEnabled(false);
            sub->hide();
        }
    return QMdiArea::eventFilter(watched, event);
}
