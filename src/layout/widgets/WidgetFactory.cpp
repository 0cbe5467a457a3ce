#include "layout/widgets/WidgetFactory.h"

#include "layout/pages/IConsumerWnd.h"
#include "layout/parser/TagWidget.h"
#include "layout/widgets/ButtonWidget.h"
#include "layout/widgets/ChkBoxWidget.h"
#include "layout/widgets/DroplistWidget.h"
#include "layout/widgets/EditWidget.h"
#include "layout/widgets/GroupWidget.h"
#include "layout/widgets/ProgressWidget.h"
#include "layout/widgets/RadioWidget.h"
#include "layout/widgets/RuleWidget.h"
#include "layout/widgets/SliderWidget.h"
#include "layout/widgets/TextWidget.h"
#include "platform/gui/ControlIds.h"

namespace
{
std::unique_ptr<IWidget> Construct(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
{
    switch (element.GetKind())
    {
    case WidgetKind::kCheckBox:
        return std::make_unique<ChkBoxWidget>(owner, element, parent);
    case WidgetKind::kRadio:
        return std::make_unique<RadioWidget>(owner, element, parent);
    case WidgetKind::kSlider:
        return std::make_unique<SliderWidget>(owner, element, parent);
    case WidgetKind::kEdit:
        return std::make_unique<EditWidget>(owner, element, parent);
    case WidgetKind::kText:
        return std::make_unique<TextWidget>(owner, element, parent);
    case WidgetKind::kButton:
        return std::make_unique<ButtonWidget>(owner, element, parent);
    case WidgetKind::kDroplist:
        return std::make_unique<DroplistWidget>(owner, element, parent);
    case WidgetKind::kGroupBox:
        return std::make_unique<GroupWidget>(owner, element, parent);
    case WidgetKind::kRule:
        return std::make_unique<RuleWidget>(owner, element, parent);
    case WidgetKind::kProgress:
        return std::make_unique<ProgressWidget>(owner, element, parent);
    default:
        return nullptr;
    }
}
} // namespace

std::unique_ptr<IWidget> CreateWidget(IConsumerWnd& owner, TagWidget& element, const QRect& rect, int controlId)
{
    std::unique_ptr<IWidget> widget = Construct(owner, element, owner.GetWnd());
    if (!widget)
        return nullptr;
    QWidget* control = widget->GetWnd();
    control->setGeometry(rect);
    zyn::SetControlId(*control, controlId);
    const int style = dynamic_cast<DisableAbleWidget&>(*widget).GetStyle();
    if (style & WidgetStyle::kDisabled)
        control->setEnabled(false);
    control->setVisible((style & WidgetStyle::kVisible) != 0);
    widget->ApplyInitialValue(false);
    element.widget = widget.get();
    return widget;
}
