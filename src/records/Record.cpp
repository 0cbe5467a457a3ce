/*
 * Stores a record's values by field index and converts them on the way in and out. Typed reads and
 * writes check the index first and leave scalar conversion to Value. Lists take a longer path:
 * StoreList turns each item into text and ListText joins them into one string value, while reading
 * goes back through ListElements and a conversion per element. A refused call returns false and
 * changes nothing.
 */
#include "records/Record.h"

#include "platform/Numbers.h"

namespace XmlDB
{
namespace
{
bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A value for which RawString gives null yields an empty list, and the calling GetValue still
// returns true.
template <class T, class Convert> std::vector<T> ConvertElements(const Value& value, Convert convert)
{
    std::vector<T> out;
    for (const CString& element : Record::ListElements(value))
        out.push_back(convert(element));
    return out;
}

// The caller must have checked the index. Elements are gathered and tested in a local list first,
// so a refused one leaves the old value in place.
template <class T, class ToText>
bool StoreList(std::vector<Value>& values, int index, const std::vector<T>& list, ToText toText)
{
    std::vector<CString> elements;
    elements.reserve(list.size());
    for (const T& item : list)
    {
        elements.push_back(toText(item));
        if (!Record::IsListElementStorable(elements.back()))
            return false;
    }
    // An empty list becomes an empty string, which ListElements reads back as no elements. A list
    // of one empty string becomes a pair of quotes, so the two stay distinct.
    values[static_cast<std::size_t>(index)] = Value(Record::ListText(elements));
    return true;
}
} // namespace

Record::Record(int count) : m_values(count > 0 ? static_cast<std::size_t>(count) : 0) {}

Record& Record::operator=(const Record& other)
{
    if (this != &other)
        m_values = other.m_values;
    return *this;
}

void Record::SetNumValues(int count)
{
    m_values.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
}

void Record::ClearValues()
{
    for (Value& v : m_values)
        v.Clear();
}

bool Record::RemoveValue(int index)
{
    if (!IsIndexValid(index))
        return false;
    // Values behind the removed one move down by one index, so the schema's field indices have to
    // change with them.
    m_values.erase(m_values.begin() + index);
    return true;
}

bool Record::GetValue(int index, bool& out) const
{
    if (!IsIndexValid(index))
        return false;
    out = static_cast<bool>(At(index));
    return true;
}

bool Record::GetValue(int index, double& out) const
{
    if (!IsIndexValid(index))
        return false;
    out = static_cast<double>(At(index));
    return true;
}

bool Record::GetValue(int index, int& out) const
{
    if (!IsIndexValid(index))
        return false;
    out = static_cast<int>(At(index));
    return true;
}

bool Record::GetValue(int index, CString& out) const
{
    if (!IsIndexValid(index))
        return false;
    out = static_cast<CString>(At(index));
    return true;
}

bool Record::GetValue(int index, std::vector<int>& out) const
{
    if (!IsIndexValid(index))
        return false;
    out = ConvertElements<int>(At(index), [](const CString& e) { return zyn::StrToL(e.GetString()); });
    return true;
}

bool Record::GetValue(int index, std::vector<double>& out) const
{
    if (!IsIndexValid(index))
        return false;
    out = ConvertElements<double>(At(index), [](const CString& e) { return zyn::AtoF(e.GetString()); });
    return true;
}

bool Record::GetValue(int index, std::vector<CString>& out) const
{
    if (!IsIndexValid(index))
        return false;
    out = ListElements(At(index));
    return true;
}

bool Record::GetValue(int index, Value& out) const
{
    if (!IsIndexValid(index))
        return false;
    out = At(index);
    return true;
}

bool Record::SetValue(int index, bool value)
{
    if (!IsIndexValid(index))
        return false;
    m_values[static_cast<std::size_t>(index)] = Value(value);
    return true;
}

bool Record::SetValue(int index, double value)
{
    if (!IsIndexValid(index))
        return false;
    m_values[static_cast<std::size_t>(index)] = Value(value);
    return true;
}

bool Record::SetValue(int index, int value)
{
    if (!IsIndexValid(index))
        return false;
    m_values[static_cast<std::size_t>(index)] = Value(value);
    return true;
}

bool Record::SetValue(int index, const CString& value)
{
    if (!IsIndexValid(index))
        return false;
    m_values[static_cast<std::size_t>(index)] = Value(value);
    return true;
}

bool Record::SetValue(int index, const char* value)
{
    // Without this overload a string literal would go to the bool one, since pointer to bool is a
    // built-in conversion and CString needs a user-defined one. Null is stored as an empty string.
    return SetValue(index, CString(value ? value : ""));
}

bool Record::SetValue(int index, const std::vector<int>& values)
{
    // The index test has to come first, because StoreList indexes the vector unchecked.
    return IsIndexValid(index) &&
           StoreList(m_values, index, values, [](int v) { return static_cast<CString>(Value(v)); });
}

bool Record::SetValue(int index, const std::vector<double>& values)
{
    return IsIndexValid(index) &&
           StoreList(m_values, index, values, [](double v) { return static_cast<CString>(Value(v)); });
}

bool Record::SetValue(int index, const std::vector<CString>& values)
{
    return IsIndexValid(index) && StoreList(m_values, index, values, [](const CString& v) { return v; });
}

bool Record::TakeValue(int index, Value&& value)
{
    if (!IsIndexValid(index))
        return false;
    m_values[static_cast<std::size_t>(index)] = std::move(value);
    return true;
}

bool Record::InsertValue(int index, const Value& value)
{
    // One past the end is allowed here, unlike in IsIndexValid; ConvertRecord relies on this to
    // build a record value by value.
    if (index < 0 || index > GetNumValues())
        return false;
    m_values.insert(m_values.begin() + index, value);
    return true;
}

bool Record::IsListElementStorable(const CString& element)
{
    // A quote could imitate an element border, and ListElements uses the line break as its own
    // split mark.
    return element.str().find_first_of("\"\n") == std::string::npos;
}

CString Record::ListText(const std::vector<CString>& elements)
{
    std::string text;
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        if (i > 0)
            text += ", ";
        text += '"';
        text += elements[i].str();
        text += '"';
    }
    return CString(std::move(text));
}

std::vector<CString> Record::ListElements(const Value& value)
{
    const CString* stored = value.RawString();
    return stored ? ListElements(*stored) : std::vector<CString>();
}

std::vector<CString> Record::ListElements(const CString& stored)
{
    std::vector<CString> elements;
    // The loop below turns the comma of each separator into a line break and resumes after its
    // four characters. A comma inside an element stays: "a, b", "c" splits into a, b and c, two
    // elements.
    std::string text(TrimBlanks(stored.str()));
    // Only quote-comma-one-blank-quote separates two elements.
    for (std::size_t at = text.find("\", \""); at != std::string::npos; at = text.find("\", \"", at + 4))
        text[at + 1] = '\n';
    if (text.empty())
        return elements;

    const bool opens = text.front() == '"';
    const bool closes = text.back() == '"';
    // Text without outer quotes is taken whole, commas included: the bare text 1, 2 is a single
    // element.
    if (!opens && !closes)
    {
        elements.emplace_back(text);
        return elements;
    }
    if (opens != closes)
        return elements;

    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view piece = TrimBlanks(std::string_view(text).substr(start, end - start));
        if (!piece.empty() && piece.front() == '"' && piece.back() == '"')
        {
            // All quotes at the edges are stripped. The emptiness tests matter for the empty
            // element, a bare pair of quotes, which the first loop already uses up.
            while (!piece.empty() && piece.front() == '"')
                piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == '"')
                piece.remove_suffix(1);
            elements.emplace_back(piece);
        }
        start = end + 1;
    }
    return elements;
}
} // namespace XmlDB
