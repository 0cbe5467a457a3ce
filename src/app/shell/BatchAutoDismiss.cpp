#include "app/shell/BatchAutoDismiss.h"

#include "platform/gui/ControlIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QWidget>

BatchAutoDismiss::BatchAutoDismiss(QWidget* mainWindow) : m_main(mainWindow)
{
    qApp->installEventFilter(this);
}

BatchAutoDismiss::~BatchAutoDismiss()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QWidget* BatchAutoDismiss::FindDismissControl(const QWidget& window)
{
    for (int id : kOrder)
        if (QWidget* control = zyn::FindControl(window, id))
            return control;
    return nullptr;
}

bool BatchAutoDismiss::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && window->isWindow() && window != m_main.data())
        {
            if (QWidget* control = FindDismissControl(*window))
            {
                // Posted, as the click must not run inside the activation.
                if (qobject_cast<QAbstractButton*>(control))
                    QMetaObject::invokeMethod(control, "click", Qt::QueuedConnection);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
