#pragma once

#include "platform/CString.h"

// One name/value pair of a mark-up element, kept in document order.
struct Attribute
{
    Attribute() = default;
    Attribute(const CString& name, const CString& value) : m_name(name), m_value(value) {}

    CString m_name;
    CString m_value;
};
