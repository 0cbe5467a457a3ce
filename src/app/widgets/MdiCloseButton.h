#pragma once

class QMdiSubWindow;
class QPoint;
class QWidget;

namespace zyn
{
// The MDI child window whose own close button, in the title bar it draws
// itself, is at `pos` of `widget`; null when `widget` is no such window or
// `pos` is elsewhere on it. Found by the window's style as the window finds
// it, since a window that is handed no mouse moves (a wait drops them) does
// not know which of its buttons the pointer is over.
QMdiSubWindow* MdiWindowWhoseCloseButtonIsAt(QWidget& widget, const QPoint& pos);
} // namespace zyn
