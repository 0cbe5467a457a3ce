/*
 * Maps field types to the texts that stand for them in files and back, reads truth values and
 * compares descriptors. One table serves both directions of the type mapping, so a type and its
 * text are kept in a single place. What the table lacks comes out as FieldTypeInvalid or as the
 * text "invalid".
 */
#include "records/FieldDescriptor.h"

#include "platform/Numbers.h"

#include <cstring>

namespace XmlDB
{
namespace
{
// Changes the ASCII capitals alone, whatever the locale: 'Q' gives 81 - 65 + 97 = 113, which is
// 'q'. The bytes of UTF-8 letters stay as they are.
char Fold(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

struct TypeText
{
    FieldDescriptor::DBTableFieldType type;
    const char* text;
};

// In the order the texts are tried when a file is read.
constexpr TypeText kTypeTexts[] = {
    {FieldDescriptor::FieldTypeString, "string"},
    {FieldDescriptor::FieldTypeDouble, "double"},
    {FieldDescriptor::FieldTypeInteger, "integer"},
    {FieldDescriptor::FieldTypeListString, "list_string"},
    {FieldDescriptor::FieldTypeBool, "bool"},
    {FieldDescriptor::FieldTypeListDouble, "list_double"},
    {FieldDescriptor::FieldTypeListInteger, "list_integer"},
};
} // namespace

bool EqualsNoCase(const std::string& a, const char* b)
{
    // The text b must end in a zero byte. Once the lengths agree, the loop can index both texts
    // without another bound.
    const std::size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

FieldDescriptor::FieldDescriptor(const std::string& name, DBTableFieldType type, int, bool required,
                                 const std::string& computeExpression)
    : m_name(name), m_type(type), m_required(required), m_computeExpression(computeExpression)
{
}

bool FieldDescriptor::operator==(const FieldDescriptor& other) const
{
    return m_name == other.m_name && m_type == other.m_type && m_required == other.m_required &&
           m_computeExpression == other.m_computeExpression;
}

FieldDescriptor::DBTableFieldType FieldDescriptor::GetFieldType(const std::string& text)
{
    // The table holds no empty text, so without this test an empty one would come out as
    // FieldTypeInvalid.
    if (text.empty())
        return FieldTypeString;
    for (const TypeText& t : kTypeTexts)
        if (text == t.text)
            return t.type;
    return FieldTypeInvalid;
}

std::string FieldDescriptor::GetFieldTypeDescriptiveName(DBTableFieldType type)
{
    for (const TypeText& t : kTypeTexts)
        if (type == t.type)
            return t.text;
    return "invalid";
}

bool FieldDescriptor::GetBooleanValue(const std::string& text)
{
    for (const char* word : {"t", "true", "yes", "on"})
        if (EqualsNoCase(text, word))
            return true;
    return zyn::StrToL(text.c_str(), nullptr, 10) != 0;
}

// Widening works once: integer (1) gives list_integer (5), and 5 reaches the default and gives
// FieldTypeInvalid (0), as bool does.
FieldDescriptor::DBTableFieldType FieldDescriptor::ListTypeOf(DBTableFieldType type)
{
    switch (type)
    {
    case FieldTypeInteger:
        return FieldTypeListInteger;
    case FieldTypeDouble:
        return FieldTypeListDouble;
    case FieldTypeString:
        return FieldTypeListString;
    default:
        return FieldTypeInvalid;
    }
}
} // namespace XmlDB
