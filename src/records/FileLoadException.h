#pragma once

#include "platform/CString.h"

#include <stdexcept>

namespace XmlDB
{
// Offered to tool modules that report their own database file errors; the
// database itself reports load failures through its result.
class FileLoadException : public std::runtime_error
{
public:
    enum LoadFailureReason : int
    {
        FileInvalid = 0,
        InvalidSchema = 1,
        InvalidFilter = 2,
        InvalidSorter = 3,
        InvalidTable = 4,
    };

    // A reason outside the table leaves the message empty.
    explicit FileLoadException(LoadFailureReason reason);

    LoadFailureReason GetReason() const { return m_reason; }
    const CString& GetMessage() const { return m_message; }
    bool GetErrorMessage(char* buffer, unsigned size, unsigned* helpContext = nullptr) const;

    static const char* MessageFor(LoadFailureReason reason);

private:
    LoadFailureReason m_reason;
    CString m_message;
};
} // namespace XmlDB
