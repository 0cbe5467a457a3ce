#pragma once

#include "layout/widgets/DisableAbleWidget.h"
#include "values/Value.h"

class FieldProducer;

// A widget that shows a field: the field named by the element's id (none
// without id), read and set through the owner window's producer.
class FieldWidget : public DisableAbleWidget
{
public:
    FieldWidget(IConsumerWnd& owner, TagWidget& element);

    Field* GetField() const override { return m_field; }
    std::vector<Field*> GetFields() const override;

protected:
    // "_Source" becomes this widget's name, then the field the value.
    void SetByUser(const Value& value, bool force = false);
    // The field's value through the producer (asked for when it has none).
    Value GetFieldValue() const;
    // Gives the field the initial value when forced or when it has none;
    // answers the value to show (the field's, or the initial one unbound).
    Value InitialFieldValue(const Value& initial, bool force) const;
    // The element's `units` read in the format (Int 1 without units);
    // throws "Bad units: " + units when it converts to zero.
    static Value ReadMultiplier(int format, const CString& units);

    const CString& GetSourceName() const { return m_source; }
    FieldProducer* GetProducer() const { return m_producer; }

private:
    CString m_source;
    Field* m_field = nullptr;
    FieldProducer* m_producer = nullptr;
};
