#include "app/widgets/MdiCloseButton.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPoint>
#include <QStyle>
#include <QStyleOptionTitleBar>

namespace zyn
{
namespace
{
// The title bar as the window lays it out for its style: inside the border,
// as high as the style's title bar and the border below it.
QStyleOptionTitleBar TitleBarOf(const QMdiSubWindow& window)
{
    QStyleOptionTitleBar option;
    option.initFrom(&window);
    option.subControls = QStyle::SC_All;
    option.titleBarFlags = window.windowFlags();
    option.titleBarState = window.windowState();
    const QMdiArea* area = window.mdiArea();
    if (area && area->activeSubWindow() == &window)
    {
        option.state |= QStyle::State_Active;
        option.titleBarState |= QStyle::State_Active;
    }
    else
    {
        option.state &= ~QStyle::State_Active;
    }
    const QStyle* style = window.style();
    const int border = style->styleHint(QStyle::SH_TitleBar_NoBorder, &option, &window) ? 0 : 4;
    int height = style->pixelMetric(QStyle::PM_TitleBarHeight, &option, &window);
    if (border != 0)
        height += window.isMinimized() ? 8 : 4;
    height -= window.isMinimized() ? 2 * border : border;
    option.rect = QRect(border, border, window.width() - 2 * border, height);
    return option;
}
} // namespace

QMdiSubWindow* MdiWindowWhoseCloseButtonIsAt(QWidget& widget, const QPoint& pos)
{
    auto* window = qobject_cast<QMdiSubWindow*>(&widget);
    // A maximised window, or one without a frame, draws no title bar.
    if (!window || !window->mdiArea() || window->isMaximized() ||
        window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return nullptr;
    const QStyleOptionTitleBar option = TitleBarOf(*window);
    const QStyle::SubControl hit = window->style()->hitTestComplexControl(QStyle::CC_TitleBar, &option, pos, window);
    return hit == QStyle::SC_TitleBarCloseButton ? window : nullptr;
}
} // namespace zyn
