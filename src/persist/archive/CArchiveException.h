#pragma once

#include "platform/CString.h"

#include <exception>
#include <string>

// The binary archive's exception: a cause and the path of the archive's file
// (empty when the archive has none).
class CArchiveException : public std::exception
{
public:
    enum
    {
        none = 0,
        genericException = 1,
        generic = genericException,
        readOnly = 2, // writing into an archive that is loading
        endOfFile = 3,
        writeOnly = 4, // reading from an archive that is storing
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };

    explicit CArchiveException(int cause = none, const CString& archiveName = CString());

    const char* what() const noexcept override { return m_message.c_str(); }
    CString GetErrorMessage() const { return CString(m_message); }

    int m_cause = none;
    CString m_strFileName;

private:
    std::string m_message;
};
