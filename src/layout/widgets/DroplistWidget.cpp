#include "layout/widgets/DroplistWidget.h"

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldLookup.h"
#include "layout/fields/FieldProducer.h"
#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/TagWidgets.h"
#include "layout/parser/ValueFormat.h"
#include "platform/Clock.h"
#include "values/Expression.h"

#include <QApplication>
#include <QSignalBlocker>

using LayoutSyntax::kFormatText;
using ValueFormat::ParseFormattedValue;

namespace
{
void AddExistingFields(const CString& expressionText, std::vector<Field*>& fields)
{
    Expression expression;
    for (const CString& name : expression.GetIdentifiers(expressionText, false))
    {
        Field* field = FieldList::GetInstance().Find(name);
        if (field && std::find(fields.begin(), fields.end(), field) == fields.end())
            fields.push_back(field);
    }
}
} // namespace

DroplistWidget::DroplistWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QComboBox(parent), FieldWidget(owner, element), m_format(element.format)
{
    const auto* list = dynamic_cast<TagDroplist*>(&element);
    m_list = list ? list->list : CString();
    m_values = list ? list->values : CString();
    m_force = list && list->force;
    m_listIsExpression = list && list->listIsExpression;
    m_valuesIsExpression = list && list->valuesIsExpression;
    m_value = element.value;
    // The bound field first (the producer reports its changes), then the
    // fields that the list and value expressions read.
    if (GetField())
        m_fields.push_back(GetField());
    if (m_listIsExpression)
        AddExistingFields(m_list, m_fields);
    if (m_valuesIsExpression)
        AddExistingFields(m_values, m_fields);
    // Programmatic selections are made with signals blocked: this sees only
    // the user's.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { Select(false); }); });
}

std::vector<CString> DroplistWidget::Items(const CString& text, bool isExpression) const
{
    if (!isExpression)
        return LayoutSyntax::ParseList(text);
    Expression expression;
    FieldLookup symbols;
    return LayoutSyntax::ParseList(static_cast<CString>(expression.Evaluate(&symbols, text)));
}

int DroplistWidget::Fill()
{
    const QSignalBlocker quiet(this);
    clear();
    const std::vector<CString> items = Items(m_list, m_listIsExpression);
    // No values text means no values items: an index then stands for itself
    // (or its item's text), also for the first item.
    m_valueItems.clear();
    if (!m_values.IsEmpty())
        m_valueItems = Items(m_values, m_valuesIsExpression);
    const Value initial = ParseFormattedValue(m_format, m_value, Value(1));
    int index = FindValue(initial);
    for (const CString& item : items)
        addItem(item.ToQString());
    if (index < 0)
    {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == m_value)
            {
                index = static_cast<int>(i);
                break;
            }
    }
    return index;
}

int DroplistWidget::FindValue(const Value& value) const
{
    for (std::size_t i = 0; i < m_valueItems.size(); ++i)
        if (value == ParseFormattedValue(m_format, m_valueItems[i], Value(1)))
            return static_cast<int>(i);
    return -1;
}

Value DroplistWidget::ValueForIndex(int index) const
{
    if (index >= 0 && static_cast<std::size_t>(index) < m_valueItems.size())
        return ParseFormattedValue(m_format, m_valueItems[static_cast<std::size_t>(index)], Value(1));
    if (m_format == kFormatText)
        return Value(CString::FromQString(itemText(index)));
    return Value(index);
}

void DroplistWidget::ShowIndex(int index)
{
    const QSignalBlocker quiet(this);
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

void DroplistWidget::Select(bool force)
{
    SetSource(GetSourceName());
    const int index = currentIndex();
    if (index < 0 || !GetField() || !GetProducer())
        return;
    GetProducer()->SetFieldAndNotify(GetField(), ValueForIndex(index), force);
}

void DroplistWidget::SelectFieldValue()
{
    const Value value = GetFieldValue();
    const int index = FindValue(value);
    if (index >= 0)
    {
        ShowIndex(index);
        return;
    }
    if (m_format == kFormatText)
    {
        const int prefix = findText(static_cast<CString>(value).ToQString(), Qt::MatchStartsWith);
        if (prefix >= 0)
        {
            ShowIndex(prefix);
            return;
        }
    }
    if (m_force && count() > 0)
    {
        // A value the list does not offer is replaced by the first choice.
        if (GetField() && GetProducer())
            GetProducer()->SetFieldAndNotify(GetField(), ValueForIndex(0));
        ShowIndex(0);
        return;
    }
    ShowIndex(static_cast<int>(value));
}

void DroplistWidget::Refresh()
{
    const int initial = Fill();
    // A list without field keeps showing the choice of its value text.
    if (GetField())
        SelectFieldValue();
    else
        ShowIndex(initial);
}

void DroplistWidget::ApplyInitialValue(bool force)
{
    const int index = Fill();
    if (index < 0)
        return;
    if (!GetField())
    {
        ShowIndex(index);
        return;
    }
    if (force || !GetField()->HasValue())
        GetField()->SetValue(ValueForIndex(index));
    SelectFieldValue();
}

void DroplistWidget::showPopup()
{
    m_openedAt = zyn::GetTickCount();
    m_indexAtOpen = currentIndex();
    m_quickClose = false;
    QComboBox::showPopup();
}

void DroplistWidget::hidePopup()
{
    QComboBox::hidePopup();
    // Closed again within a double click's time without a new choice: the
    // current choice is sent again, although it did not change.
    const std::uint32_t open = zyn::GetTickCount() - m_openedAt;
    if (currentIndex() == m_indexAtOpen &&
        open <= static_cast<std::uint32_t>(QApplication::doubleClickInterval()))
        m_quickClose = true;
    if (m_quickClose)
    {
        m_quickClose = false;
        Guarded([this] { Select(true); });
    }
}
