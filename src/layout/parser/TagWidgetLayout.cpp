// The parts of a widget element that page building gives it: its rectangle
// in pixels and moving a built page.
#include "layout/parser/TagWidget.h"
#include "layout/widgets/IWidget.h"

#include <QWidget>

#include <algorithm>

namespace
{
// Each distance of a file is bounded, but a long enough chain of controls,
// each placed beyond the previous, adds up past what an int holds: such an
// edge stays at the far end.
int RoundEdge(float value)
{
    constexpr float kFarthest = 1 << 30;
    return static_cast<int>(std::clamp(value + 0.5f, -kFarthest, kFarthest));
}

void MoveChildWindows(const Tag& element, int dx, int dy)
{
    TagPosition position = element.GetFirstChildPosition();
    while (Tag* child = element.GetNextChild(position))
    {
        auto* widgetElement = dynamic_cast<TagWidget*>(child);
        if (!widgetElement)
            continue;
        if (widgetElement->widget)
            if (QWidget* control = widgetElement->widget->GetWnd())
                control->move(control->pos() + QPoint(dx, dy));
        MoveChildWindows(*widgetElement, dx, dy);
    }
}
} // namespace

QRect TagWidget::GetRect() const
{
    const int left = RoundEdge(x);
    const int top = RoundEdge(y);
    const int right = RoundEdge(x + width);
    const int bottom = RoundEdge(y + height);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TagWidget::Offset(int dx, int dy)
{
    x += static_cast<float>(dx);
    y += static_cast<float>(dy);
    MoveChildWindows(*this, dx, dy);
}
