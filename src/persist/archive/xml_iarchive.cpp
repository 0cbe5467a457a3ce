#include "persist/archive/xml_iarchive.h"

#include "persist/archive/SchemaSet.h"
#include "platform/CString.h"
#include "platform/Numbers.h"

#include <boost/lexical_cast.hpp>
#include <boost/serialization/extended_type_info.hpp>
#include <boost/serialization/void_cast.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <libxml/parser.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <limits>

namespace zyn::archive
{
namespace
{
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

constexpr XmlElementTree::Index npos = XmlElementTree::npos;
} // namespace

xml_iarchive::xml_iarchive(std::istream& source, ArchiveFlags flags, const SchemaSet* schemas)
    : base(boost::archive::no_header), m_flags(flags)
{
    if (schemas)
    {
        // Validation needs the whole document as libxml2's own tree.
        std::string text;
        char chunk[0x4000];
        try
        {
            while (source.read(chunk, sizeof chunk) || source.gcount() > 0)
                text.append(chunk, static_cast<std::size_t>(source.gcount()));
        }
        catch (...)
        {
            source.setstate(std::ios::badbit);
        }
        if (source.bad())
            throw xml_archive_exception(-1, "document could not be read");
        Parse(text, schemas);
        return;
    }
    m_tree.Parse(source);
    PrepareRoot();
}

xml_iarchive::xml_iarchive(std::string_view text, ArchiveFlags flags, const SchemaSet* schemas)
    : base(boost::archive::no_header), m_flags(flags)
{
    Parse(text, schemas);
}

xml_iarchive::~xml_iarchive() = default;

void xml_iarchive::Parse(std::string_view text, const SchemaSet* schemas)
{
    m_tree.Parse(text); // well-formedness first, with its positions
    if (schemas)
    {
        std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
            xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
            xmlFreeDoc);
        if (!doc)
            throw xml_archive_exception(-1, "document could not be read");
        schemas->Validate(doc.get());
    }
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
    const XmlElementTree::Index root = m_tree.DocumentElement();
    const char* expected = (m_flags & flags::BoostCompatible) ? "boost_serialization" : "zyn_quillane_archive";
    if (root == npos || (std::strcmp(m_tree.Name(root), expected) != 0 &&
                         std::strcmp(m_tree.Name(root), "ZYNQuillane_Serialization") != 0))
        throw xml_archive_exception(xml_archive_exception::xml_missing_element);
    m_stack.push_back({root, npos});

    unsigned version = 1;
    if (const char* text = m_tree.Attribute(root, "version"))
    {
        version = 0;
        for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
        {
            version = version * 10 + static_cast<unsigned>(*p - '0');
            // The library keeps its version in 16 bits.
            if (version > 0xFFFF)
                throw boost::archive::archive_exception(boost::archive::archive_exception::unsupported_version);
        }
    }
    set_library_version(boost::serialization::library_version_type(version));
}

void xml_iarchive::load_start(const char* name)
{
    if (!name)
        return;
    XmlElementTree::Index found = npos;
    if (m_stack.empty())
    {
        if (!(m_flags & flags::NoRoot))
            throw xml_archive_exception(xml_archive_exception::xml_missing_curnode);
        const XmlElementTree::Index root = m_tree.DocumentElement();
        if (root != npos && std::strcmp(m_tree.Name(root), name) == 0)
            found = root;
    }
    else
    {
        Entry& top = m_stack.back();
        if (top.node == npos)
        {
            if (!(m_flags & flags::SkipMissing))
                throw xml_archive_exception(xml_archive_exception::xml_missing_element);
            m_stack.push_back({});
            return;
        }
        const auto matches = [&](XmlElementTree::Index n) {
            const char* childName = m_tree.Name(n);
            return childName && std::strcmp(childName, name) == 0;
        };
        // From after the last match to the end, then round from the start up
        // to (not including) the last match: same-name elements come back in
        // document order.
        for (XmlElementTree::Index n = top.lastMatch != npos ? m_tree.NextSibling(top.lastMatch)
                                                             : m_tree.FirstChild(top.node);
             n != npos && found == npos; n = m_tree.NextSibling(n))
            if (matches(n))
                found = n;
        if (found == npos && top.lastMatch != npos)
            for (XmlElementTree::Index n = m_tree.FirstChild(top.node); n != npos && n != top.lastMatch;
                 n = m_tree.NextSibling(n))
                if (matches(n))
                {
                    found = n;
                    break;
                }
        if (found != npos)
            top.lastMatch = found;
    }
    if (found == npos && !(m_flags & flags::SkipMissing))
        throw xml_archive_exception(xml_archive_exception::xml_missing_element);
    m_stack.push_back({found, npos});
}

void xml_iarchive::load_end(const char* name)
{
    if (!name)
        return;
    if (m_stack.empty())
        throw xml_archive_exception(xml_archive_exception::xml_missing_curnode);
    const Entry& top = m_stack.back();
    if (top.node != npos && std::strcmp(m_tree.Name(top.node), name) != 0)
        throw xml_archive_exception(xml_archive_exception::xml_element_mismatch);
    m_stack.pop_back();
}

std::size_t xml_iarchive::count_elements(const char* name)
{
    if (!name || m_stack.empty() || m_stack.back().node == npos)
        return 0;
    // Child steps separated by "/", each an element name or "*".
    const auto checkStep = [name](std::string_view step) {
        if (step.empty() || step.find_first_of("[]()@:|=.' \"") != std::string_view::npos)
            throw xml_archive_exception(-1, std::string("unsupported element path: ") + name);
    };
    std::string_view path(name);
    if (path.find('/') == std::string_view::npos)
    {
        // One step, the common case (a list's items): counted in place.
        checkStep(path);
        const bool any = path == "*";
        std::size_t count = 0;
        for (XmlElementTree::Index n = m_tree.FirstChild(m_stack.back().node); n != npos; n = m_tree.NextSibling(n))
            if (const char* child = m_tree.Name(n); child && (any || path == child))
                ++count;
        return count;
    }
    std::vector<XmlElementTree::Index> current{m_stack.back().node}, next;
    for (;;)
    {
        const std::size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        checkStep(step);
        next.clear();
        for (XmlElementTree::Index parent : current)
            for (XmlElementTree::Index n = m_tree.FirstChild(parent); n != npos; n = m_tree.NextSibling(n))
                if (m_tree.Name(n) && (step == "*" || step == m_tree.Name(n)))
                    next.push_back(n);
        current.swap(next);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return current.size();
}

std::string_view xml_iarchive::Text() const
{
    if (m_stack.empty())
        throw xml_archive_exception(xml_archive_exception::xml_missing_curnode);
    const XmlElementTree::Index node = m_stack.back().node;
    if (node == npos)
        return {};
    return m_tree.Text(node);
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
    text = Text();
}

void xml_iarchive::load(CString& text)
{
    text = CString(Text());
}

void xml_iarchive::load(int& value)
{
    value = static_cast<int>(ParseInteger(Text()));
}

void xml_iarchive::load(unsigned int& value)
{
    value = ParseInteger(Text());
}

void xml_iarchive::load(unsigned char& value)
{
    value = static_cast<unsigned char>(ParseInteger(Text()) & 0xFF);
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
    value = LexicalOrZero<short>(Text());
}

void xml_iarchive::load(unsigned short& value)
{
    value = LexicalOrZero<unsigned short>(Text());
}

void xml_iarchive::load(long& value)
{
    value = LexicalOrZero<long>(Text());
}

void xml_iarchive::load(unsigned long& value)
{
    value = LexicalOrZero<unsigned long>(Text());
}

void xml_iarchive::load(long long& value)
{
    value = LexicalOrZero<long long>(Text());
}

void xml_iarchive::load(unsigned long long& value)
{
    value = LexicalOrZero<unsigned long long>(Text());
}

void xml_iarchive::load(double& value)
{
    value = ParseDouble(Text());
}

void xml_iarchive::load(float& value)
{
    value = static_cast<float>(ParseDouble(Text()));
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
    // Every item is an element of the document: a larger count can only be
    // damage, and the loader would reserve room for it first.
    if (value > m_tree.NodeCount())
        throw xml_archive_exception(-1, "collection count " + std::to_string(value) +
                                            " is more than the document holds");
    v = boost::serialization::collection_size_type(value);
}

// Class information ------------------------------------------------------

bool xml_iarchive::InfoSkipped() const
{
    if (m_flags & flags::NoClassInfo)
        return true;
    if (m_stack.empty())
        throw xml_archive_exception(xml_archive_exception::xml_missing_curnode);
    return m_stack.back().node == npos;
}

const char* xml_iarchive::Attribute(const char* shortName, const char* longName) const
{
    return m_tree.Attribute(m_stack.back().node, (m_flags & flags::BoostCompatible) ? longName : shortName);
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
    const int value = ClassId(AttributeInt("clsid", "class_id", true));
    t = boost::archive::class_id_optional_type(boost::archive::class_id_type(value));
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
    value = ClassId(value);
    CheckPointerClass(value);
    t = boost::archive::class_id_type(value);
}

std::size_t xml_iarchive::RegisterClass(const boost::archive::detail::basic_iserializer& bis)
{
    // The library keys its table by the class, one entry per class.
    for (std::size_t i = 0; i < m_classes.size(); ++i)
        if (m_classes[i]->get_eti() == bis.get_eti())
            return i;
    m_classes.push_back(&bis);
    return m_classes.size() - 1;
}

void xml_iarchive::register_basic_serializer(const boost::archive::detail::basic_iserializer& bis)
{
    RegisterClass(bis);
    base::register_basic_serializer(bis);
}

void xml_iarchive::load_object(void* t, const boost::archive::detail::basic_iserializer& bis)
{
    // The object of a pointer load comes here too, its class registered
    // already.
    RegisterClass(bis);
    if (!m_loads.empty())
        RefuseObjectOfAnotherClass(t, bis);
    m_loads.push_back(Load{false, nullptr, nullptr, &bis.get_eti(), false});
    try
    {
        base::load_object(t, bis);
    }
    catch (...)
    {
        m_loads.pop_back();
        throw;
    }
    m_loads.pop_back();
}

const boost::archive::detail::basic_pointer_iserializer*
xml_iarchive::load_pointer(void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
                           const boost::archive::detail::basic_pointer_iserializer* (*finder)(
                               const boost::serialization::extended_type_info&))
{
    m_loads.push_back(Load{true, bpis, finder, nullptr, false});
    const boost::archive::detail::basic_pointer_iserializer* loaded = nullptr;
    Load load;
    try
    {
        loaded = base::load_pointer(t, bpis, finder);
        load = m_loads.back();
    }
    catch (...)
    {
        m_loads.pop_back();
        throw;
    }
    m_loads.pop_back();
    // The caller casts the object to the class it asked for; one of an
    // unrelated class would fail there, after the object was made. An
    // object made here goes again before the error.
    if (t && loaded && bpis && loaded != bpis &&
        !boost::serialization::void_upcast(loaded->get_eti(), bpis->get_eti(), t))
    {
        if (!load.reference)
            loaded->get_basic_serializer().destroy(t);
        t = nullptr;
        throw boost::archive::archive_exception(boost::archive::archive_exception::unregistered_class);
    }
    return loaded;
}

void xml_iarchive::RefuseObjectOfAnotherClass(void* t, const boost::archive::detail::basic_iserializer& bis)
{
    // The library has just made the object of a pointer load; one of a class
    // the pointer cannot point to is refused before its content is read, as
    // the library would lose it if that content failed to load.
    const Load& outer = m_loads.back();
    if (!outer.pointer || outer.reference || !outer.bpis || outer.bpis->get_eti() == bis.get_eti())
        return;
    if (boost::serialization::void_upcast(bis.get_eti(), outer.bpis->get_eti(), t))
        return;
    bis.destroy(t);
    throw boost::archive::archive_exception(boost::archive::archive_exception::unregistered_class);
}

void xml_iarchive::CheckPointerClass(int classId)
{
    if (m_loads.empty() || !m_loads.back().pointer || classId < 0)
        return;
    Load& load = m_loads.back();
    if (static_cast<std::size_t>(classId) < m_classes.size())
    {
        load.type = &m_classes[static_cast<std::size_t>(classId)]->get_eti();
        return;
    }
    // A class new to the document: the one the pointer names, or for a
    // polymorphic or abstract one the class its name gives. The library
    // gives it the next id; a class it knows already would get its old id
    // and leave this one pointing past the table.
    const boost::archive::detail::basic_pointer_iserializer* bpis = load.bpis;
    if (!bpis || bpis->get_basic_serializer().is_polymorphic())
    {
        bpis = nullptr;
        const char* name = InfoSkipped() ? nullptr : Attribute("clsnm", "class_name");
        if (name && *name && std::strlen(name) < BOOST_SERIALIZATION_MAX_KEY_SIZE)
            if (const boost::serialization::extended_type_info* eti = boost::serialization::extended_type_info::find(name))
                bpis = load.finder ? load.finder(*eti) : nullptr;
        if (!bpis)
            return; // the library refuses the class itself
    }
    const std::size_t before = m_classes.size();
    if (RegisterClass(bpis->get_basic_serializer()) != before)
        throw xml_archive_exception(-1, "class id " + std::to_string(classId) + " names a class already known");
    load.type = &bpis->get_eti();
}

void xml_iarchive::CheckObjectId(unsigned id)
{
    if (m_loads.empty())
        return;
    Load& load = m_loads.back();
    if (id >= m_objects.size())
    {
        // A new object; the library numbers it next whatever the text says.
        m_objects.push_back(load.type);
        return;
    }
    load.reference = true;
    // A pointer to an object read before must name it with its own class:
    // the library hands out the address as an object of the pointer's class.
    if (load.pointer && m_objects[id] != load.type &&
        (!m_objects[id] || !load.type || !(*m_objects[id] == *load.type)))
        throw xml_archive_exception(-1, "object " + std::to_string(id) + " is of another class");
}

int xml_iarchive::ClassId(int value) const
{
    // -1 is the null pointer; other ids index the library's class table,
    // which holds no more than the classes this document introduced so far
    // (one more is the next new one).
    if (value < -1 || value > static_cast<int>(m_classes.size()))
        throw xml_archive_exception(-1, "class id " + std::to_string(value) + " names no class");
    return value;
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
    const auto id = static_cast<unsigned>(ObjectIdText(text, boostLayout, "object id"));
    CheckObjectId(id);
    t = boost::archive::object_id_type(id);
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
