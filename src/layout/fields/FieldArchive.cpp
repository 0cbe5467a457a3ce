#include "layout/fields/FieldArchive.h"

#include "layout/fields/Field.h"
#include "layout/fields/FieldList.h"

#include <cstdint>
#include <limits>
#include <string>

namespace
{
constexpr std::int32_t kValueVersion = 4;
constexpr std::int32_t kFieldVersion = 1;

using Type = Value::Type;

Value ReadPayload(CArchive& archive, std::int32_t tag)
{
    switch (static_cast<Type>(tag))
    {
    case Type::Unsigned:
    {
        std::uint32_t number = 0;
        archive >> number;
        return Value(number);
    }
    case Type::Int:
    {
        std::int32_t number = 0;
        archive >> number;
        return Value(static_cast<int>(number));
    }
    case Type::String:
    {
        CString text;
        archive >> text;
        return Value(text);
    }
    case Type::Data:
    {
        std::int32_t count = 0;
        archive >> count;
        Value value;
        if (count <= 0)
        {
            value.SetTag(static_cast<std::uint32_t>(Type::Data)); // an absent block
            return value;
        }
        // Checked against the bytes that remain before anything is allocated.
        value = archive.ReadBytes(static_cast<std::size_t>(count));
        return value;
    }
    case Type::Float:
    {
        float number = 0;
        archive >> number;
        return Value(number);
    }
    case Type::Double:
    {
        double number = 0;
        archive >> number;
        return Value(number);
    }
    case Type::Bool:
    {
        std::uint8_t byte = 0;
        archive >> byte;
        return Value(byte != 0);
    }
    }
    archive.ThrowException(CArchiveException::badSchema);
}
} // namespace

CArchive& operator<<(CArchive& archive, const Value& value)
{
    archive << kValueVersion << value.GetTag();
    switch (value.GetType())
    {
    case Type::Unsigned:
        archive << value.RawUnsigned();
        break;
    case Type::Int:
        archive << value.RawInt();
        break;
    case Type::String:
    {
        const CString* text = value.RawString();
        archive << (text ? *text : CString());
        break;
    }
    case Type::Data:
    {
        const std::string* bytes = value.RawData();
        const std::size_t size = bytes ? bytes->size() : 0;
        // The count is an int32: a larger block cannot be stored truthfully.
        if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            archive.ThrowException(CArchiveException::genericException);
        archive << static_cast<std::int32_t>(size);
        if (size)
            archive.Write(bytes->data(), size);
        break;
    }
    case Type::Float:
        archive << value.RawFloat();
        break;
    case Type::Double:
        archive << value.RawDouble();
        break;
    case Type::Bool:
        archive << static_cast<std::uint8_t>(value.RawBool() ? 1 : 0);
        break;
    default:
        break; // a tag outside the known kinds has no payload
    }
    return archive;
}

CArchive& operator>>(CArchive& archive, Value& value)
{
    std::int32_t version = 0;
    archive >> version;
    if (version == 1)
    {
        // The first form: a number, a text and the kind, which picks one.
        std::int32_t number = 0;
        CString text;
        std::int32_t tag = 0;
        archive >> number >> text >> tag;
        if (tag == static_cast<std::int32_t>(Type::Unsigned))
            value = Value(static_cast<std::uint32_t>(number));
        else if (tag == static_cast<std::int32_t>(Type::String))
            value = Value(text);
        else
            archive.ThrowException(CArchiveException::badSchema);
        return archive;
    }
    if (version < 2 || version > kValueVersion)
        archive.ThrowException(CArchiveException::badSchema);

    std::int32_t tag = 0;
    archive >> tag;
    // Versions 2 and 3 knew Unsigned, Int, String and Data only.
    const std::int32_t lastTag = version == kValueVersion ? static_cast<std::int32_t>(Type::Bool)
                                                          : static_cast<std::int32_t>(Type::Data);
    if (tag < static_cast<std::int32_t>(Type::Unsigned) || tag > lastTag)
        archive.ThrowException(CArchiveException::badSchema);
    // Read completely before the target changes: a failure leaves it as it was.
    value = ReadPayload(archive, tag);
    return archive;
}

CArchive& operator<<(CArchive& archive, Field* const& field)
{
    archive << kFieldVersion << field->GetName() << field->GetValue();
    return archive;
}

Field* ReadFieldRecord(CArchive& archive, FieldList& list)
{
    std::int32_t version = 0; // only one version was ever written
    CString name;
    Value value;
    archive >> version >> name >> value;
    return list.SetValue(name, value);
}

CArchive& operator>>(CArchive& archive, Field*& field)
{
    field = ReadFieldRecord(archive, FieldList::GetInstance());
    return archive;
}
