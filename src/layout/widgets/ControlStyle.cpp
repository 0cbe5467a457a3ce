#include "layout/widgets/ControlStyle.h"

#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/TagWidget.h"
#include "layout/widgets/DisableAbleWidget.h"
#include "layout/widgets/EditWidget.h"
#include "layout/widgets/TextWidget.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace
{
constexpr int kBorder = 0x00800000;
constexpr int kExStaticEdge = 0x20000;

bool TakesKeyboard(int kind)
{
    switch (kind)
    {
    case WidgetKind::kCheckBox:
    case WidgetKind::kRadio:
    case WidgetKind::kSlider:
    case WidgetKind::kEdit:
    case WidgetKind::kButton:
    case WidgetKind::kDroplist:
        return true;
    default:
        return false;
    }
}
} // namespace

void ApplyControlStyle(IWidget& widget)
{
    auto* base = dynamic_cast<DisableAbleWidget*>(&widget);
    QWidget* control = widget.GetWnd();
    if (!base || !control)
        return;
    const TagWidget& element = *widget.GetTag();
    const int kind = element.GetKind();
    const int style = base->GetStyle();
    const int extended =
        element.extendedStyle == -1 ? LayoutSyntax::DefaultExtendedStyle(kind) : element.extendedStyle;
    const bool edged = (extended & (WidgetStyle::kExClientEdge | kExStaticEdge)) != 0 || (style & kBorder) != 0;

    QWidget* keyTaker = control;
    if (auto* edit = dynamic_cast<EditWidget*>(&widget))
    {
        keyTaker = edit->GetEditor();
        if (auto* line = qobject_cast<QLineEdit*>(keyTaker))
            line->setFrame(edged);
        else if (auto* block = qobject_cast<QPlainTextEdit*>(keyTaker))
            block->setFrameStyle(edged ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
    }
    else if (auto* text = dynamic_cast<TextWidget*>(&widget); text && edged)
        text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (TakesKeyboard(kind) && keyTaker)
        keyTaker->setFocusPolicy((style & WidgetStyle::kTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
}
