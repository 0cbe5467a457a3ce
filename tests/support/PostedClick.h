#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace zyn::test
{
// A click as the window system delivers it: press and release at `local`
// (the middle of the control unless told), posted, so it waits in the queue
// like a user's click.
inline void PostClick(QWidget& target, QPointF local)
{
    const QPointF global = target.mapToGlobal(local);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(&target, new QMouseEvent(type, local, global, Qt::LeftButton,
                                                             type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                             : Qt::NoButton,
                                                             Qt::NoModifier));
}

inline void PostClick(QWidget& target)
{
    PostClick(target, QPointF(target.width() / 2.0, target.height() / 2.0));
}
} // namespace zyn::test
