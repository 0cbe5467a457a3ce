#pragma once

#include "layout/widgets/FieldWidget.h"

#include <QLabel>

// A text display: the field's value in the element's format and units, put
// into the `pattern` in place of its one "%s" when there is a pattern.
class TextWidget : public QLabel, public FieldWidget
{
public:
    TextWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent);

    QWidget* GetWnd() override { return this; }
    void Refresh() override;
    void ApplyInitialValue(bool force) override;

    // The pattern with its first "%s" replaced by the text, as plain text:
    // any other '%' of the pattern stays as written.
    static CString FillPattern(const CString& pattern, const CString& text);

private:
    void Show(const Value& value);

    int m_format;
    CString m_pattern;
    Value m_multiplier;
};
