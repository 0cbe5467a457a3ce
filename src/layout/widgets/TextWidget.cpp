#include "layout/widgets/TextWidget.h"

#include "layout/parser/TagWidgets.h"
#include "layout/parser/ValueFormat.h"

TextWidget::TextWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QLabel(parent), FieldWidget(owner, element), m_format(element.format)
{
    const auto* text = dynamic_cast<TagText*>(&element);
    m_pattern = text ? text->pattern : CString();
    m_multiplier = ReadMultiplier(m_format, text ? text->units : CString());
    setTextFormat(Qt::PlainText);
    setText(element.value.ToQString());
    const int style = GetStyle() & WidgetStyle::kStaticTypeMask;
    if (style == WidgetStyle::kStaticCenter)
        setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    else if (style == WidgetStyle::kStaticRight)
        setAlignment(Qt::AlignRight | Qt::AlignTop);
    else
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
}

CString TextWidget::FillPattern(const CString& pattern, const CString& text)
{
    const int at = pattern.Find("%s");
    if (at < 0)
        return pattern;
    return pattern.Left(at) + text + pattern.Mid(at + 2);
}

void TextWidget::Show(const Value& value)
{
    CString text = ValueFormat::FormatValue(m_format, value, m_multiplier);
    if (!m_pattern.IsEmpty())
        text = FillPattern(m_pattern, text);
    setText(text.ToQString());
}

void TextWidget::Refresh()
{
    if (GetField())
        Show(GetFieldValue());
}

void TextWidget::ApplyInitialValue(bool force)
{
    const Value initial = ValueFormat::ParseFormattedValue(m_format, GetTag()->value, m_multiplier);
    Show(InitialFieldValue(initial, force));
}
