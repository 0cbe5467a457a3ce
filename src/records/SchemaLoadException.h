#pragma once

#include "platform/CString.h"

#include <stdexcept>

namespace XmlDB
{
// Thrown by value when a schema read from or written to a database file
// breaks one of its rules.
class SchemaLoadException : public std::runtime_error
{
public:
    enum LoadFailureReason : int
    {
        SchemaInvalid = 0,
        InvalidFieldType = 1,
        InvalidFieldName = 2,
        InvalidComputeExpression = 3,
        DuplicateFieldName = 4,
    };

    // A reason outside the table leaves the message empty.
    explicit SchemaLoadException(LoadFailureReason reason);

    LoadFailureReason GetReason() const { return m_reason; }
    const CString& GetMessage() const { return m_message; }
    // Copies the message into `buffer`, cut to fit and always terminated; the
    // help context is left alone. Always true.
    bool GetErrorMessage(char* buffer, unsigned size, unsigned* helpContext = nullptr) const;

    static const char* MessageFor(LoadFailureReason reason);

private:
    LoadFailureReason m_reason;
    CString m_message;
};

// Copies `message` into a caller's buffer the way the error-message calls of
// the database exceptions do.
void CopyErrorMessage(const CString& message, char* buffer, unsigned size);
} // namespace XmlDB
