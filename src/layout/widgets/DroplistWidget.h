#pragma once

#include "layout/widgets/FieldWidget.h"

#include <QComboBox>

#include <cstdint>

// A drop-down list. Its items come from `list` and the field values they
// stand for from `values` (either may be an expression over fields); without
// a values item an index stands for itself, or in the text format the item's
// text. A quick open and close sends the current choice again.
class DroplistWidget : public QComboBox, public FieldWidget
{
public:
    DroplistWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent);

    QWidget* GetWnd() override { return this; }
    std::vector<Field*> GetFields() const override { return m_fields; }
    void Refresh() override;
    void ApplyInitialValue(bool force) override;

    void showPopup() override;
    void hidePopup() override;

private:
    std::vector<CString> Items(const CString& text, bool isExpression) const;
    // Refills the list; answers the index the value text stands for (-1 none).
    int Fill();
    // The field value the item at the index stands for.
    Value ValueForIndex(int index) const;
    // The index whose values item equals the value, -1 when none.
    int FindValue(const Value& value) const;
    void SelectFieldValue();
    void Select(bool force);
    void ShowIndex(int index);

    CString m_list;
    CString m_values;
    CString m_value;
    int m_format;
    bool m_quickClose = false;
    bool m_force;
    bool m_listIsExpression;
    bool m_valuesIsExpression;
    std::vector<Field*> m_fields;
    std::vector<CString> m_valueItems;
    std::uint32_t m_openedAt = 0;
    int m_indexAtOpen = -1;
};
