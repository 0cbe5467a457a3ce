#include "persist/archive/xml_oarchive.h"

#include "platform/TextEncoding.h"

#include <boost/archive/impl/archive_serializer_map.ipp>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zyn::archive
{
namespace
{
// U+FFFE and U+FFFF are no characters of an XML document; in well-formed
// UTF-8 these byte triples mean nothing else.
bool HoldsNoncharacter(std::string_view text)
{
    return text.find("\xEF\xBF\xBE") != std::string_view::npos || text.find("\xEF\xBF\xBF") != std::string_view::npos;
}

// The text as the document can carry it. It ends at a zero byte, as the
// conversion of a C string always did. Bytes that are not UTF-8 are legacy
// Windows-1252 text and are converted. Control characters other than tab,
// line feed and carriage return, U+FFFE and U+FFFF cannot appear in an XML
// document at all: the answer is false, and the save fails (code 2) rather
// than writing a file that can never be read back.
// `escaped` tells whether the text holds a character the writer escapes in
// element content (< > & " and carriage return); conversion keeps those.
bool DocumentText(std::string_view& text, std::string& storage, bool& escaped)
{
    bool plainAscii = true;
    escaped = false;
    std::size_t length = 0;
    for (; length < text.size(); ++length)
    {
        const char c = text[length];
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            break;
        if (byte >= 0x80)
            plainAscii = false;
        else if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        else if (c == '<' || c == '>' || c == '&' || c == '"' || c == '\r')
            escaped = true;
    }
    text = text.substr(0, length);
    if (plainAscii)
        return true;
    if (zyn::IsValidUtf8(text))
        return !HoldsNoncharacter(text);
    storage = zyn::Windows1252ToUtf8(text);
    text = storage;
    return true;
}
} // namespace

// Stream errors do not fail the writer: the file holder checks the stream's
// state when it closes the file, so a full disk is reported there.
xml_oarchive::xml_oarchive(std::ostream& target, ArchiveFlags flags, const XMLAttributes* extraRootAttributes)
    : base(boost::archive::no_header), m_output(target), m_flags(flags)
{
    if (!(flags & flags::NoDeclaration))
    {
        // The encoding is spelled "utf-8", as stored documents have it.
        m_output.Raw("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n");
    }
    if (flags & flags::BoostCompatible)
        Check(m_output.Doctype("boost_serialization"));
    if (!(flags & flags::NoRoot))
    {
        if (flags & flags::BoostCompatible)
        {
            Check(m_output.StartElement("boost_serialization"));
            Check(m_output.Attribute("signature", "serialization::archive"));
            Check(m_output.Attribute("version", "3"));
        }
        else
        {
            Check(m_output.StartElement("zyn_quillane_archive"));
            Check(m_output.Attribute("version", "2"));
        }
        if (extraRootAttributes)
            for (const auto& [name, value] : *extraRootAttributes)
            {
                if (!CanCarry(value))
                    throw xml_archive_exception::WithDetail(xml_archive_exception::xml_data_to_text, "attribute " + name);
                Check(m_output.Attribute(name, value));
            }
    }
}

xml_oarchive::~xml_oarchive()
{
    try
    {
        close();
    }
    catch (...)
    {
        // The holder's Close() reports failures; a destructor cannot.
    }
}

void xml_oarchive::close()
{
    if (m_closed)
        return;
    m_closed = true;
    FlushStartTag();
    m_output.EndDocument(); // ends the root and any open element
}

boost::serialization::library_version_type xml_oarchive::get_library_version() const
{
    return boost::serialization::library_version_type((m_flags & flags::BoostCompatible) ? 3 : 2);
}

void xml_oarchive::ThrowWriterError()
{
    throw xml_archive_exception(-1, "XML writer failed");
}

void xml_oarchive::FlushStartTag()
{
    if (!m_hasPending)
        return;
    m_hasPending = false;
    Check(m_output.StartElement(m_pending));
    for (const auto& [name, value] : m_attributes)
        Check(m_output.Attribute(name, value));
    m_attributes.clear();
}

void xml_oarchive::save_start(const char* name)
{
    FlushStartTag();
    m_attributes.clear();
    if (!name)
        return;
    m_pending = name;
    m_hasPending = true;
}

void xml_oarchive::save_end(const char* name)
{
    FlushStartTag();
    if (name)
        Check(m_output.EndElement());
}

bool xml_oarchive::CanCarry(std::string_view text)
{
    std::string converted;
    bool escaped = false;
    return DocumentText(text, converted, escaped);
}

void xml_oarchive::WriteText(std::string_view text)
{
    std::string converted;
    bool escaped = false;
    if (!DocumentText(text, converted, escaped))
        throw xml_archive_exception::WithDetail(xml_archive_exception::xml_data_to_text,
                                    "element " + std::string(m_hasPending ? m_pending : m_output.CurrentElement()));
    FlushStartTag();
    if (escaped)
        m_output.Text(text);
    else
        m_output.Raw(text);
}

void xml_oarchive::WriteDigits(const char* first, const char* last)
{
    // Digits and signs need neither checking, converting nor escaping.
    FlushStartTag();
    m_output.Raw(std::string_view(first, static_cast<std::size_t>(last - first)));
}

void xml_oarchive::save(const std::string& text)
{
    WriteText(text);
}

void xml_oarchive::SaveSigned(long long value)
{
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        throw xml_archive_exception(xml_archive_exception::xml_data_to_text);
    WriteDigits(buffer, end);
}

void xml_oarchive::SaveUnsigned(unsigned long long value)
{
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        throw xml_archive_exception(xml_archive_exception::xml_data_to_text);
    WriteDigits(buffer, end);
}

std::string xml_oarchive::FormatDouble(double value)
{
    switch (std::fpclassify(value))
    {
    case FP_ZERO:
    case FP_SUBNORMAL:
        return "0";
    case FP_INFINITE:
        return std::signbit(value) ? "-INF" : "+INF";
    case FP_NAN:
    {
        constexpr std::uint64_t quietBit = std::uint64_t{1} << 51;
        return (std::bit_cast<std::uint64_t>(value) & quietBit) ? "QNaN" : "SNaN";
    }
    case FP_NORMAL:
        break;
    default:
        throw xml_archive_exception(xml_archive_exception::xml_data_to_text);
    }
    char buffer[40];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    if (ec != std::errc())
        throw xml_archive_exception(xml_archive_exception::xml_data_to_text);
    return std::string(buffer, end);
}

void xml_oarchive::AddAttribute(const char* shortName, const char* longName, std::string value)
{
    if (m_flags & flags::NoClassInfo)
        return;
    const char* name = (m_flags & flags::BoostCompatible) ? longName : shortName;
    if (!CanCarry(value))
        throw xml_archive_exception::WithDetail(xml_archive_exception::xml_data_to_text, std::string("attribute ") + name);
    m_attributes.emplace_back(name, std::move(value));
}

namespace
{
std::string Decimal(long long value)
{
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec; // 24 characters hold every 64-bit value
    return std::string(buffer, end);
}
} // namespace

void xml_oarchive::save_override(const boost::archive::class_id_type& t)
{
    AddAttribute("clsid", "class_id", Decimal(static_cast<int>(t)));
}

void xml_oarchive::save_override(const boost::archive::class_id_optional_type& t)
{
    AddAttribute("clsid", "class_id", Decimal(static_cast<int>(t)));
}

void xml_oarchive::save_override(const boost::archive::class_id_reference_type& t)
{
    AddAttribute("clsref", "class_id_reference", Decimal(static_cast<int>(t)));
}

void xml_oarchive::save_override(const boost::archive::object_id_type& t)
{
    const std::string digits = Decimal(static_cast<unsigned>(t));
    AddAttribute("objid", "object_id", (m_flags & flags::BoostCompatible) ? "_" + digits : digits);
}

void xml_oarchive::save_override(const boost::archive::object_reference_type& t)
{
    const std::string digits = Decimal(static_cast<unsigned>(t));
    AddAttribute("objref", "object_id_reference", (m_flags & flags::BoostCompatible) ? "_" + digits : digits);
}

void xml_oarchive::save_override(const boost::archive::version_type& t)
{
    AddAttribute("version", "version", Decimal(static_cast<unsigned>(t)));
}

void xml_oarchive::save_override(const boost::archive::class_name_type& t)
{
    AddAttribute("clsnm", "class_name", std::string(static_cast<const char*>(t)));
}

void xml_oarchive::save_override(const boost::archive::tracking_type& t)
{
    AddAttribute("trklvl", "tracking_level", t.t ? "1" : "0");
}
} // namespace zyn::archive

// The serializer map Boost keeps per archive type lives in our library.
template class boost::archive::detail::archive_serializer_map<zyn::archive::xml_oarchive>;
