/*
 * Pairs a load failure reason with its fixed English text, held both as the runtime_error message
 * and as a CString.
 */
#include "records/FileLoadException.h"

#include "records/SchemaLoadException.h"

namespace XmlDB
{
const char* FileLoadException::MessageFor(LoadFailureReason reason)
{
    switch (reason)
    {
    case FileInvalid:
        return "File is invalid.";
    case InvalidSchema:
        return "File contains an invalid schema.";
    case InvalidFilter:
        return "File contains an invalid filter.";
    case InvalidSorter:
        return "File contains an invalid sorter.";
    case InvalidTable:
        return "File contains an invalid table.";
    }
    // Not null, because std::runtime_error is constructed from this pointer.
    return "";
}

FileLoadException::FileLoadException(LoadFailureReason reason)
    : std::runtime_error(MessageFor(reason)), m_reason(reason), m_message(MessageFor(reason))
{
}

bool FileLoadException::GetErrorMessage(char* buffer, unsigned size, unsigned*) const
{
    // The help context is not written, so a caller's variable keeps its value.
    CopyErrorMessage(m_message, buffer, size);
    return true;
}
} // namespace XmlDB
