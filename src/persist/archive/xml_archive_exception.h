#pragma once

#include <boost/archive/archive_exception.hpp>

#include <string>

namespace zyn::archive
{
// The exception both XML archives throw. The code selects the text; code 4
// carries its own text (XML library failures and parse errors).
class xml_archive_exception : public boost::archive::archive_exception
{
public:
    enum xml_exception_code
    {
        xml_uninitialized = 0,
        xml_unknown_derived = 1,
        xml_data_to_text = 2, // "can't convert data to text"
        xml_text_to_data = 3, // "can't convert text to data"
        xml_com_error = 4, // the stored text
        xml_missing_element = 5,
        xml_element_mismatch = 6,
        xml_missing_curnode = 7,
        xml_missing_attribute = 8,
    };

    explicit xml_archive_exception(int code);
    // The code's text, ": " and what failed ("element id").
    static xml_archive_exception WithDetail(int code, const std::string& detail);
    // Code 4 with "COM Error : " + the error number in "%#0x" form + " " + message.
    xml_archive_exception(long errorNumber, const std::string& message);

    int xml_code() const noexcept { return m_code; }
    long error_number() const noexcept { return m_errorNumber; }
    const char* what() const noexcept override;

private:
    int m_code = 0;
    long m_errorNumber = 0;
    std::string m_text;
};
} // namespace zyn::archive
