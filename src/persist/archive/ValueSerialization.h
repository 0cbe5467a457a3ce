#pragma once

#include "persist/archive/CStringSerialization.h"
#include "values/Value.h"

#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>

// The archive form of Value: one element "Value" holding the payload as text.
// Reading always gives a String (the record table converts the texts after
// loading); an absent element gives the empty String.
namespace boost::serialization
{
template <class Archive>
void save(Archive& ar, const Value& value, unsigned)
{
    const CString text = value.SaveText();
    ar << make_nvp(Value::kElementName, text);
}

template <class Archive>
void load(Archive& ar, Value& value, unsigned)
{
    CString text;
    ar >> make_nvp(Value::kElementName, text);
    value = Value::LoadText(text);
}

template <class Archive>
void serialize(Archive& ar, Value& value, unsigned version)
{
    split_free(ar, value, version);
}
} // namespace boost::serialization

BOOST_CLASS_EXPORT_KEY2(Value, "Value")
