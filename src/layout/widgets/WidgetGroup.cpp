#include "layout/widgets/WidgetGroup.h"

#include "layout/parser/WidgetKind.h"
#include "layout/widgets/DisableAbleWidget.h"

#include <QWidget>

#include <algorithm>

namespace
{
bool StartsGroup(IWidget* widget)
{
    const auto* base = dynamic_cast<DisableAbleWidget*>(widget);
    return base && (base->GetStyle() & WidgetStyle::kGroup) != 0;
}
} // namespace

std::vector<IWidget*> WidgetGroupOf(const QWidget& control)
{
    std::vector<IWidget*> siblings;
    std::ptrdiff_t self = -1;
    const QWidget* parent = control.parentWidget();
    if (!parent)
        return {DisableAbleWidget::FromControl(&control)};
    for (QObject* child : parent->children())
    {
        auto* sibling = qobject_cast<QWidget*>(child);
        IWidget* widget = DisableAbleWidget::FromControl(sibling);
        if (!widget)
            continue;
        if (sibling == &control)
            self = static_cast<std::ptrdiff_t>(siblings.size());
        siblings.push_back(widget);
    }
    if (self < 0)
        return {};
    std::ptrdiff_t first = self;
    while (first > 0 && !StartsGroup(siblings[static_cast<std::size_t>(first)]))
        --first;
    std::ptrdiff_t end = self + 1;
    while (end < static_cast<std::ptrdiff_t>(siblings.size()) && !StartsGroup(siblings[static_cast<std::size_t>(end)]))
        ++end;
    return {siblings.begin() + first, siblings.begin() + end};
}
