#include "persist/archive/xml_archive_exception.h"

#include "platform/CString.h"

namespace zyn::archive
{
namespace
{
const char* CodeText(int code)
{
    switch (code)
    {
    case 0:
        return "uninitialized exception";
    case 1:
        return "unknown derived exception";
    case 2:
        return "can't convert data to text";
    case 3:
        return "can't convert text to data";
    case 4:
        return "";
    case 5:
        return "missing element";
    case 6:
        return "element mismatch";
    case 7:
        return "missing curnode";
    case 8:
        return "missing attribute";
    default:
        return "programming error";
    }
}
} // namespace

xml_archive_exception::xml_archive_exception(int code)
    : boost::archive::archive_exception(boost::archive::archive_exception::other_exception), m_code(code),
      m_text(CodeText(code))
{
}

xml_archive_exception xml_archive_exception::WithDetail(int code, const std::string& detail)
{
    xml_archive_exception e(code);
    e.m_text += ": " + detail;
    return e;
}

xml_archive_exception::xml_archive_exception(long errorNumber, const std::string& message)
    : boost::archive::archive_exception(boost::archive::archive_exception::other_exception), m_code(xml_com_error),
      m_errorNumber(errorNumber)
{
    CString text;
    text.Format("COM Error : %#0x %s", static_cast<unsigned>(errorNumber), message.c_str());
    m_text = text.str();
}

const char* xml_archive_exception::what() const noexcept
{
    return m_text.c_str();
}
} // namespace zyn::archive
