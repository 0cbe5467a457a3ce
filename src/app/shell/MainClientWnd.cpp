#include "app/shell/MainClientWnd.h"

#include <QEvent>
#include <QMdiSubWindow>

MainClientWnd::MainClientWnd(QWidget* parent) : QMdiArea(parent)
{
    setObjectName(QStringLiteral("MainClientWnd"));
    // Windows arranged past the visible part are scrolled to. Without scroll
    // bars the area would ask for room for every window's minimum size, and
    // tiling large windows would grow the main window past the screen.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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
