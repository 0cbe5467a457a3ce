#include "layout/widgets/ProgressWidget.h"

#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/TagWidget.h"
#include "layout/parser/ValueFormat.h"

#include <algorithm>

ProgressWidget::ProgressWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QProgressBar(parent), FieldWidget(owner, element)
{
    using ValueFormat::ParseFormattedValue;
    m_lo = static_cast<int>(ParseFormattedValue(LayoutSyntax::kFormatInteger, element.lo, Value(1)));
    m_hi = static_cast<int>(ParseFormattedValue(LayoutSyntax::kFormatInteger, element.hi, Value(1)));
    // An empty range shows an empty bar; Qt would show a busy indicator.
    setRange(m_lo, std::max(m_hi, m_lo + 1));
    setTextVisible(false);
    if (GetStyle() & WidgetStyle::kProgressVertical)
        setOrientation(Qt::Vertical);
}

void ProgressWidget::ShowPosition(int position)
{
    // The position stays inside the range, as the bar keeps it.
    setValue(std::clamp(position, minimum(), maximum()));
}

void ProgressWidget::Refresh()
{
    if (GetField())
        ShowPosition(static_cast<int>(GetFieldValue()));
}

void ProgressWidget::ApplyInitialValue(bool force)
{
    const Value initial = ValueFormat::ParseFormattedValue(LayoutSyntax::kFormatInteger, GetTag()->value, Value(1));
    ShowPosition(static_cast<int>(InitialFieldValue(Value(static_cast<int>(initial)), force)));
}
