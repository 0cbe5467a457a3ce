#include "layout/widgets/RuleWidget.h"

#include "layout/parser/TagWidget.h"

RuleWidget::RuleWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QLabel(parent), DisableAbleWidget(owner, element)
{
    setTextFormat(Qt::PlainText);
    switch (GetStyle() & WidgetStyle::kStaticTypeMask)
    {
    case WidgetStyle::kStaticEtchedHorz:
        setFrameStyle(QFrame::HLine | QFrame::Sunken);
        break;
    case WidgetStyle::kStaticEtchedVert:
        setFrameStyle(QFrame::VLine | QFrame::Sunken);
        break;
    case 0x12: // ETCHEDFRAME
    case 0x7:  // BLACKFRAME
    case 0x8:  // GRAYFRAME
    case 0x9:  // WHITEFRAME
        setFrameStyle(QFrame::Box | QFrame::Sunken);
        break;
    default:
        setText(element.value.ToQString());
        break;
    }
}
