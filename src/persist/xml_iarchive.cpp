#include "persist/xml_iarchive.h"

#include "persist/SchemaSet.h"
#include "platform/CString.h"
#include "platform/Numbers.h"

#include <boost/lexical_cast.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <limits>

namespace zyn::archive
{
namespace
{
// No external entities, no DTD loading, no network; errors are collected from
// the context instead of printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

int ReadFromStream(void* context, char* buffer, int length)
{
    auto* stream = static_cast<std::istream*>(context);
    try
    {
        if (!stream->good())
            return stream->bad() ? -1 : 0;
        stream->read(buffer, length);
        const auto count = static_cast<int>(stream->gcount());
        if (count == 0 && stream->bad())
            return -1;
        return count;
    }
    catch (...)
    {
        // Nothing may unwind through the C parser.
        return -1;
    }
}

int CloseStream(void*)
{
    return 0;
}

const char* Name(const xmlNode* node)
{
    return reinterpret_cast<const char*>(node->name);
}

bool IsElementNamed(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && std::strcmp(Name(node), name) == 0;
}

std::string TrimMessage(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

struct ContextDeleter
{
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

[[noreturn]] void ThrowParseError(xmlParserCtxt* context)
{
    const xmlError* error = xmlCtxtGetLastError(context);
    const long filepos = xmlByteConsumed(context);
    CString message;
    message.Format("%s (line: %d, pos: %d, filepos: %ld)",
                   TrimMessage(error ? error->message : "document could not be read").c_str(), error ? error->line : 0,
                   error ? error->int2 : 0, filepos < 0 ? 0L : filepos);
    throw xml_archive_exception(error && error->code ? error->code : -1, message.str());
}

// Attribute text to an integer the way a variant conversion takes it: blanks
// around an optional sign and decimal digits.
bool ToInteger(const char* text, long long& value)
{
    while (zyn::IsSpace(*text))
        ++text;
    const char* end = text + std::strlen(text);
    while (end > text && zyn::IsSpace(end[-1]))
        --end;
    if (text < end && *text == '+')
        ++text;
    const auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && text != end;
}

[[noreturn]] void ThrowBadAttribute(const char* name, const char* text)
{
    throw xml_archive_exception(-1, std::string("attribute ") + name + " has no usable value: " + text);
}
} // namespace

void xml_iarchive::DocDeleter::operator()(_xmlDoc* doc) const
{
    xmlFreeDoc(doc);
}

xml_iarchive::xml_iarchive(std::istream& source, ArchiveFlags flags, const SchemaSet* schemas)
    : base(boost::archive::no_header), m_flags(flags)
{
    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context)
        throw xml_archive_exception(-1, "out of memory");
    m_doc.reset(xmlCtxtReadIO(context.get(), ReadFromStream, CloseStream, &source, nullptr, nullptr, kParseOptions));
    if (!m_doc || !context->wellFormed)
        ThrowParseError(context.get());
    Finish(schemas);
}

xml_iarchive::xml_iarchive(std::string_view text, ArchiveFlags flags, const SchemaSet* schemas)
    : base(boost::archive::no_header), m_flags(flags)
{
    if (text.size() > INT_MAX)
        throw xml_archive_exception(-1, "document too large");
    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context)
        throw xml_archive_exception(-1, "out of memory");
    m_doc.reset(xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  kParseOptions));
    if (!m_doc || !context->wellFormed)
        ThrowParseError(context.get());
    Finish(schemas);
}

xml_iarchive::~xml_iarchive() = default;

void xml_iarchive::Finish(const SchemaSet* schemas)
{
    if (schemas)
        schemas->Validate(m_doc.get());
    PrepareRoot();
}

void xml_iarchive::PrepareRoot()
{
    m_stack.clear();
    if (m_flags & flags::NoRoot)
    {
        // No root to say which version wrote the document: take the one our
        // writer declares, so collections are read without an item version.
        set_library_version(
            boost::serialization::library_version_type((m_flags & flags::BoostCompatible) ? 3 : 2));
        return;
    }
    xmlNode* root = xmlDocGetRootElement(m_doc.get());
    const char* expected = (m_flags & flags::BoostCompatible) ? "boost_serialization" : "zyn_quillane_archive";
    if (!root || (!IsElementNamed(root, expected) && !IsElementNamed(root, "ZYNQuillane_Serialization")))
        throw xml_archive_exception(xml_archive_exception::xml_missing_element);
    m_stack.push_back({root, nullptr});

    unsigned version = 1;
    if (xmlChar* text = xmlGetProp(root, reinterpret_cast<const xmlChar*>("version")))
    {
        version = 0;
        for (const xmlChar* p = text; *p >= '0' && *p <= '9'; ++p)
            version = version * 10 + static_cast<unsigned>(*p - '0');
        xmlFree(text);
    }
    set_library_version(boost::serialization::library_version_type(version));
}

void xml_iarchive::load_start(const char* name)
{
    if (!name)
        return;
    xmlNode* found = nullptr;
    if (m_stack.empty())
    {
        if (!(m_flags & flags::NoRoot))
            throw xml_archive_exception(xml_archive_exception::xml_missing_curnode);
        xmlNode* root = xmlDocGetRootElement(m_doc.get());
        if (root && IsElementNamed(root, name))
            found = root;
    }
    else
    {
        Entry& top = m_stack.back();
        if (!top.node)
        {
            if (!(m_flags & flags::SkipMissing))
                throw xml_archive_exception(xml_archive_exception::xml_missing_element);
            m_stack.push_back({});
            return;
        }
        // From after the last match to the end, then round from the start up
        // to (not including) the last match: same-name elements come back in
        // document order.
        for (xmlNode* n = top.lastMatch ? top.lastMatch->next : top.node->children; n && !found; n = n->next)
            if (IsElementNamed(n, name))
                found = n;
        if (!found && top.lastMatch)
            for (xmlNode* n = top.node->children; n && n != top.lastMatch; n = n->next)
                if (IsElementNamed(n, name))
                {
                    found = n;
                    break;
                }
        if (found)
            top.lastMatch = found;
    }
    if (!found && !(m_flags & flags::SkipMissing))
        throw xml_archive_exception(xml_archive_exception::xml_missing_element);
    m_stack.push_back({found, nullptr});
}

void xml_iarchive::load_end(const char* name)
{
    if (!name)
        return;
    if (m_stack.empty())
        throw xml_archive_exception(xml_archive_exception::xml_missing_curnode);
    const Entry& top = m_stack.back();
    if (top.node && std::strcmp(Name(top.node), name) != 0)
        throw xml_archive_exception(xml_archive_exception::xml_element_mismatch);
    m_stack.pop_back();
}

std::size_t xml_iarchive::count_elements(const char* name)
{
    if (!name || m_stack.empty() || !m_stack.back().node)
        return 0;
    xmlXPathContextPtr context = xmlXPathNewContext(m_doc.get());
    if (!context)
        throw xml_archive_exception(-1, "out of memory");
    xmlXPathObjectPtr result =
        xmlXPathNodeEval(m_stack.back().node, reinterpret_cast<const xmlChar*>(name), context);
    std::size_t count = 0;
    const bool ok = result != nullptr;
    if (result && result->type == XPATH_NODESET && result->nodesetval)
        count = static_cast<std::size_t>(result->nodesetval->nodeNr);
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    if (!ok)
        throw xml_archive_exception(-1, std::string("invalid element path: ") + name);
    return count;
}

// The returned view is always followed by a terminating zero.
std::string_view xml_iarchive::Text(std::string& storage) const
{
    if (m_stack.empty())
        throw xml_archive_exception(xml_archive_exception::xml_missing_curnode);
    const xmlNode* node = m_stack.back().node;
    if (!node || !node->children)
        return {};
    const xmlNode* child = node->children;
    if (child->type == XML_TEXT_NODE && !child->next && child->content)
        return reinterpret_cast<const char*>(child->content);
    xmlChar* content = xmlNodeGetContent(node);
    storage = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return storage;
}

std::uint32_t xml_iarchive::ParseInteger(std::string_view text)
{
    if (text.empty())
        return 0;
    const std::string terminated(text);
    const zyn::ParsedInteger r = zyn::ParseUnsigned(terminated.c_str(), 0);
    if (r.overflow || r.end == terminated.c_str() || r.end != terminated.c_str() + terminated.size())
        throw xml_archive_exception(xml_archive_exception::xml_text_to_data);
    return r.bits;
}

double xml_iarchive::ParseDouble(std::string_view text)
{
    if (text.empty())
        return 0.0;
    if (text == "SNaN")
        return std::numeric_limits<double>::signaling_NaN();
    if (text == "QNaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "+INF")
        return std::numeric_limits<double>::infinity();
    if (text == "-INF")
        return -std::numeric_limits<double>::infinity();
    const std::string terminated(text);
    const char* end = nullptr;
    const double value = zyn::StrToD(terminated.c_str(), &end);
    if (end == terminated.c_str() || end != terminated.c_str() + terminated.size())
        throw xml_archive_exception(xml_archive_exception::xml_text_to_data);
    return value;
}

void xml_iarchive::load(std::string& text)
{
    std::string storage;
    text = Text(storage);
}

void xml_iarchive::load(CString& text)
{
    std::string storage;
    text = CString(Text(storage));
}

void xml_iarchive::load(int& value)
{
    std::string storage;
    value = static_cast<int>(ParseInteger(Text(storage)));
}

void xml_iarchive::load(unsigned int& value)
{
    std::string storage;
    value = ParseInteger(Text(storage));
}

void xml_iarchive::load(unsigned char& value)
{
    std::string storage;
    value = static_cast<unsigned char>(ParseInteger(Text(storage)) & 0xFF);
}

void xml_iarchive::load(signed char& value)
{
    unsigned char byte = 0;
    load(byte);
    value = static_cast<signed char>(byte);
}

void xml_iarchive::load(char& value)
{
    unsigned char byte = 0;
    load(byte);
    value = static_cast<char>(byte);
}

void xml_iarchive::load(bool& value)
{
    unsigned char byte = 0;
    load(byte);
    value = byte != 0;
}

namespace
{
template <class T>
T LexicalOrZero(std::string_view text)
{
    try
    {
        return text.empty() ? T{0} : boost::lexical_cast<T>(text);
    }
    catch (const boost::bad_lexical_cast&)
    {
        throw xml_archive_exception(xml_archive_exception::xml_text_to_data);
    }
}
} // namespace

void xml_iarchive::load(short& value)
{
    std::string storage;
    value = LexicalOrZero<short>(Text(storage));
}

void xml_iarchive::load(unsigned short& value)
{
    std::string storage;
    value = LexicalOrZero<unsigned short>(Text(storage));
}

void xml_iarchive::load(long& value)
{
    std::string storage;
    value = LexicalOrZero<long>(Text(storage));
}

void xml_iarchive::load(unsigned long& value)
{
    std::string storage;
    value = LexicalOrZero<unsigned long>(Text(storage));
}

void xml_iarchive::load(long long& value)
{
    std::string storage;
    value = LexicalOrZero<long long>(Text(storage));
}

void xml_iarchive::load(unsigned long long& value)
{
    std::string storage;
    value = LexicalOrZero<unsigned long long>(Text(storage));
}

void xml_iarchive::load(double& value)
{
    std::string storage;
    value = ParseDouble(Text(storage));
}

void xml_iarchive::load(float& value)
{
    std::string storage;
    value = static_cast<float>(ParseDouble(Text(storage)));
}

void xml_iarchive::load(boost::archive::version_type& v)
{
    unsigned int value = 0;
    load(value);
    v = boost::archive::version_type(value);
}

void xml_iarchive::load(boost::serialization::item_version_type& v)
{
    unsigned int value = 0;
    load(value);
    v = boost::serialization::item_version_type(value);
}

void xml_iarchive::load(boost::serialization::collection_size_type& v)
{
    unsigned int value = 0;
    load(value);
    v = boost::serialization::collection_size_type(value);
}

// Class information ------------------------------------------------------

bool xml_iarchive::InfoSkipped() const
{
    if (m_flags & flags::NoClassInfo)
        return true;
    if (m_stack.empty())
        throw xml_archive_exception(xml_archive_exception::xml_missing_curnode);
    return m_stack.back().node == nullptr;
}

const char* xml_iarchive::Attribute(const char* shortName, const char* longName) const
{
    const char* name = (m_flags & flags::BoostCompatible) ? longName : shortName;
    for (const xmlAttr* a = m_stack.back().node->properties; a; a = a->next)
    {
        if (std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0)
            continue;
        const xmlNode* child = a->children;
        if (!child)
            return "";
        if (child->type == XML_TEXT_NODE && !child->next && child->content)
            return reinterpret_cast<const char*>(child->content);
        return nullptr; // not produced by our writer; treated as missing
    }
    return nullptr;
}

int xml_iarchive::AttributeInt(const char* shortName, const char* longName, bool required, bool* found) const
{
    const char* text = Attribute(shortName, longName);
    if (found)
        *found = text != nullptr;
    if (!text)
    {
        if (required)
            throw xml_archive_exception(xml_archive_exception::xml_missing_attribute);
        return 0;
    }
    long long value = 0;
    if (!ToInteger(text, value) || value < INT_MIN || value > UINT_MAX)
        ThrowBadAttribute((m_flags & flags::BoostCompatible) ? longName : shortName, text);
    return static_cast<int>(static_cast<std::uint32_t>(value));
}

void xml_iarchive::load_override(boost::archive::tracking_type& t)
{
    if (InfoSkipped())
    {
        t = boost::archive::tracking_type(false);
        return;
    }
    const char* text = Attribute("trklvl", "tracking_level");
    if (!text)
        throw xml_archive_exception(xml_archive_exception::xml_missing_attribute);
    long long value = 0;
    if (ToInteger(text, value))
        t = boost::archive::tracking_type(value != 0);
    else if (CString(text).Trim().CompareNoCase("true") == 0)
        t = boost::archive::tracking_type(true);
    else if (CString(text).Trim().CompareNoCase("false") == 0)
        t = boost::archive::tracking_type(false);
    else
        ThrowBadAttribute("tracking level", text);
}

void xml_iarchive::load_override(boost::archive::class_name_type& t)
{
    if (InfoSkipped())
    {
        static_cast<char*>(t)[0] = '\0';
        return;
    }
    const char* text = Attribute("clsnm", "class_name");
    if (!text)
        throw xml_archive_exception(xml_archive_exception::xml_missing_attribute);
    const std::size_t length = std::strlen(text);
    if (length > BOOST_SERIALIZATION_MAX_KEY_SIZE - 1)
        throw boost::archive::archive_exception(boost::archive::archive_exception::invalid_class_name);
    std::memcpy(static_cast<char*>(t), text, length + 1);
}

void xml_iarchive::load_override(boost::archive::class_id_optional_type& t)
{
    if (InfoSkipped())
    {
        t = boost::archive::class_id_optional_type(boost::archive::class_id_type(0));
        return;
    }
    const int value = AttributeInt("clsid", "class_id", true);
    t = boost::archive::class_id_optional_type(boost::archive::class_id_type(static_cast<std::int16_t>(value)));
}

void xml_iarchive::load_override(boost::archive::class_id_type& t)
{
    if (InfoSkipped())
    {
        t = boost::archive::class_id_type(0);
        return;
    }
    bool found = false;
    int value = AttributeInt("clsid", "class_id", false, &found);
    if (!found)
        value = AttributeInt("clsref", "class_id_reference", true);
    t = boost::archive::class_id_type(static_cast<std::int16_t>(value));
}

namespace
{
// With the Boost-compatible layout object ids carry a leading "_".
int ObjectIdText(const char* text, bool boostLayout, const char* name)
{
    if (boostLayout && *text)
        ++text;
    long long value = 0;
    if (!ToInteger(text, value) || value < 0 || value > UINT_MAX)
        ThrowBadAttribute(name, text);
    return static_cast<int>(static_cast<std::uint32_t>(value));
}
} // namespace

void xml_iarchive::load_override(boost::archive::object_id_type& t)
{
    if (InfoSkipped())
    {
        t = boost::archive::object_id_type(0);
        return;
    }
    const bool boostLayout = (m_flags & flags::BoostCompatible) != 0;
    const char* text = Attribute("objid", "object_id");
    if (!text)
        text = Attribute("objref", "object_id_reference");
    if (!text)
        throw xml_archive_exception(xml_archive_exception::xml_missing_attribute);
    t = boost::archive::object_id_type(static_cast<unsigned>(ObjectIdText(text, boostLayout, "object id")));
}

void xml_iarchive::load_override(boost::archive::version_type& t)
{
    if (InfoSkipped())
    {
        t = boost::archive::version_type(0);
        return;
    }
    t = boost::archive::version_type(static_cast<unsigned>(AttributeInt("version", "version", true)));
}
} // namespace zyn::archive

// The serializer map Boost keeps per archive type lives in our library.
template class boost::archive::detail::archive_serializer_map<zyn::archive::xml_iarchive>;
