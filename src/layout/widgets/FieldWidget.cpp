#include "layout/widgets/FieldWidget.h"

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/pages/IConsumerWnd.h"
#include "layout/parser/TagWidget.h"
#include "layout/parser/ValueFormat.h"

FieldWidget::FieldWidget(IConsumerWnd& owner, TagWidget& element)
    : DisableAbleWidget(owner, element), m_source(element.id),
      m_field(element.id.IsEmpty() ? nullptr : FieldList::GetInstance().GetOrCreate(element.id)),
      m_producer(owner.GetProducer())
{
}

std::vector<Field*> FieldWidget::GetFields() const
{
    if (!m_field)
        return {};
    return {m_field};
}

void FieldWidget::SetByUser(const Value& value, bool force)
{
    SetSource(m_source);
    if (m_field && m_producer)
        m_producer->SetFieldAndNotify(m_field, value, force);
}

Value FieldWidget::GetFieldValue() const
{
    if (!m_field)
        return Value();
    if (!m_producer)
        return m_field->GetValue();
    return m_producer->GetFieldValue(m_field);
}

Value FieldWidget::InitialFieldValue(const Value& initial, bool force) const
{
    if (!m_field)
        return initial;
    if (force || !m_field->HasValue())
        m_field->SetValue(initial);
    return m_field->GetValue();
}

Value FieldWidget::ReadMultiplier(int format, const CString& units)
{
    if (units.IsEmpty())
        return Value(1);
    const Value multiplier = ValueFormat::ParseFormattedValue(format, units, Value(1));
    if (ValueFormat::IsZeroMultiplier(format, multiplier))
        throw CString("Bad units: ") + units;
    return multiplier;
}
