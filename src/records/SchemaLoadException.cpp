/*
 * Turns a reason code into fixed English text, kept both as the runtime_error text and as a
 * CString, and copies such text into caller buffers for GetErrorMessage.
 */
#include "records/SchemaLoadException.h"

#include <algorithm>
#include <cstring>

namespace XmlDB
{
void CopyErrorMessage(const CString& message, char* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return;
    // One byte is kept for the terminator: a size of 5 takes "Sche" and then the zero. The check
    // above keeps size - 1 from wrapping round at zero.
    const std::size_t length = std::min<std::size_t>(message.str().size(), size - 1);
    std::memcpy(buffer, message.GetString(), length);
    buffer[length] = '\0';
}

const char* SchemaLoadException::MessageFor(LoadFailureReason reason)
{
    switch (reason)
    {
    case SchemaInvalid:
        return "Schema is invalid.";
    case InvalidFieldType:
        return "Schema contains an invalid field type.";
    case InvalidFieldName:
        return "Schema contains an invalid field name.";
    case InvalidComputeExpression:
        return "Schema contains an invalid compute expression.";
    case DuplicateFieldName:
        return "Schema contains a duplicate field name.";
    }
    return "";
}

SchemaLoadException::SchemaLoadException(LoadFailureReason reason)
    : std::runtime_error(MessageFor(reason)), m_reason(reason), m_message(MessageFor(reason))
{
}

bool SchemaLoadException::GetErrorMessage(char* buffer, unsigned size, unsigned*) const
{
    CopyErrorMessage(m_message, buffer, size);
    return true;
}
} // namespace XmlDB
