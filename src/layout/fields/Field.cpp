#include "layout/fields/Field.h"

void Field::Assign(const Field& other)
{
    if (&other == this)
        return;
    m_hasValue = other.m_hasValue;
    m_value = other.m_value;
}

bool Field::SetValue(const Value& value)
{
    // The new value is the left operand: the comparison converts the current
    // value to the new value's kind.
    if (m_hasValue && value == m_value)
        return false;
    m_value = value;
    m_hasValue = true;
    return true;
}
