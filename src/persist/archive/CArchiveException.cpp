#include "persist/archive/CArchiveException.h"

namespace
{
std::string MessageFor(int cause, const std::string& name)
{
    switch (cause)
    {
    case CArchiveException::none:
        return "Archive error in " + name + ".";
    case CArchiveException::readOnly:
        return "Cannot write to " + name + ": it is open for reading.";
    case CArchiveException::endOfFile:
        return "Unexpected end of file while reading " + name + ".";
    case CArchiveException::writeOnly:
        return "Cannot read from " + name + ": it is open for writing.";
    case CArchiveException::badIndex:
    case CArchiveException::badClass:
    case CArchiveException::badSchema:
        return "The data in " + name + " has an unexpected format.";
    default:
        return "An unexpected error occurred while reading or writing " + name + ".";
    }
}
} // namespace

CArchiveException::CArchiveException(int cause, const CString& archiveName)
    : m_cause(cause), m_strFileName(archiveName),
      m_message(MessageFor(cause, archiveName.IsEmpty() ? std::string("the archive") : archiveName.str()))
{
}
