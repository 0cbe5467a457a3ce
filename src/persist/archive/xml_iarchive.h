#pragma once

#include "persist/archive/ArchiveFlags.h"
#include "persist/archive/XmlElementTree.h"
#include "persist/archive/CStringSerialization.h"
#include "persist/archive/xml_archive_exception.h"

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/detail/basic_iserializer.hpp>
#include <boost/archive/detail/basic_pointer_iserializer.hpp>
#include <boost/archive/detail/common_iarchive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/nvp.hpp>

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zyn::archive
{
class SchemaSet;

// Reads documents written by xml_oarchive (and the older and Boost-compatible
// layouts) back into persistent classes. The whole document is parsed at
// construction; elements are then found by name among the children of the
// open element, so their order does not matter.
class xml_iarchive : public boost::archive::detail::common_iarchive<xml_iarchive>
{
    using base = boost::archive::detail::common_iarchive<xml_iarchive>;
    friend class boost::archive::detail::interface_iarchive<xml_iarchive>;
    friend class boost::archive::load_access;

public:
    // Parses the document from the stream (never loading external entities,
    // DTDs or anything from the network). `schemas`, when given, must
    // validate the document. Parse and validation errors throw code 4.
    xml_iarchive(std::istream& source, ArchiveFlags flags, const SchemaSet* schemas = nullptr);
    // The same over a document held in memory.
    xml_iarchive(std::string_view text, ArchiveFlags flags, const SchemaSet* schemas = nullptr);
    xml_iarchive(const xml_iarchive&) = delete;
    xml_iarchive& operator=(const xml_iarchive&) = delete;
    ~xml_iarchive() override;

    ArchiveFlags flags() const noexcept { return m_flags; }

    void load_start(const char* name);
    void load_end(const char* name);
    // Number of elements the path selects relative to the open element; 0
    // when nothing is open or the open element is absent. Paths are element
    // names or "*" joined by "/" (the XPath the callers use).
    std::size_t count_elements(const char* name);
    // Whether the open element exists (false inside a tolerated absent one).
    bool current_present() const { return !m_stack.empty() && m_stack.back().node != XmlElementTree::npos; }

    // Primitive values from the text of the open element.
    void load(std::string& text);
    void load(CString& text);
    void load(int& value);
    void load(unsigned int& value);
    void load(unsigned char& value);
    void load(signed char& value);
    void load(char& value);
    void load(bool& value);
    void load(short& value);
    void load(unsigned short& value);
    void load(long& value);
    void load(unsigned long& value);
    void load(long long& value);
    void load(unsigned long long& value);
    void load(double& value);
    void load(float& value);
    void load(boost::archive::version_type& v);
    void load(boost::serialization::item_version_type& v);
    void load(boost::serialization::collection_size_type& v);

    // Element text to double: "SNaN", "QNaN", "+INF", "-INF", decimal forms;
    // empty is 0; leftovers throw code 3.
    static double ParseDouble(std::string_view text);
    // 32-bit strtoul, base 0: empty is 0; leftovers or overflow throw code 3.
    static std::uint32_t ParseInteger(std::string_view text);

    template <class T>
    void load_override(const boost::serialization::nvp<T>& t)
    {
        load_start(t.name());
        if (current_present())
            base::load_override(t.value());
        load_end(t.name());
    }
    template <class T>
    void load_override(T& t)
    {
        base::load_override(t);
    }
    void load_override(boost::archive::class_id_type& t);
    void load_override(boost::archive::class_id_optional_type& t);
    void load_override(boost::archive::object_id_type& t);
    void load_override(boost::archive::version_type& t);
    void load_override(boost::archive::tracking_type& t);
    void load_override(boost::archive::class_name_type& t);

    // The library calls these through the archive's own type. They keep a
    // copy of its class and object tables, so that a class id or object id
    // from the document is checked before the library indexes its tables
    // with it, and so that a reference names an object of the class it
    // claims.
    void register_basic_serializer(const boost::archive::detail::basic_iserializer& bis);
    void load_object(void* t, const boost::archive::detail::basic_iserializer& bis);
    const boost::archive::detail::basic_pointer_iserializer*
    load_pointer(void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
                 const boost::archive::detail::basic_pointer_iserializer* (*finder)(
                     const boost::serialization::extended_type_info&));

private:
    // One object or pointer load under way.
    struct Load
    {
        bool pointer = false;
        const boost::archive::detail::basic_pointer_iserializer* bpis = nullptr;
        const boost::archive::detail::basic_pointer_iserializer* (*finder)(
            const boost::serialization::extended_type_info&) = nullptr;
        const boost::serialization::extended_type_info* type = nullptr; // of the object
        bool reference = false; // the object id named an object loaded before
    };

    int ClassId(int value) const;
    std::size_t RegisterClass(const boost::archive::detail::basic_iserializer& bis);
    void CheckPointerClass(int classId);
    void RefuseObjectOfAnotherClass(void* t, const boost::archive::detail::basic_iserializer& bis);
    void CheckObjectId(unsigned id);

    struct Entry
    {
        XmlElementTree::Index node = XmlElementTree::npos; // npos: asked for but absent
        XmlElementTree::Index lastMatch = XmlElementTree::npos; // child matched last
    };

    void Parse(std::string_view text, const SchemaSet* schemas);
    void PrepareRoot();
    std::string_view Text() const;
    const char* Attribute(const char* shortName, const char* longName) const;
    bool InfoSkipped() const;
    int AttributeInt(const char* shortName, const char* longName, bool required, bool* found = nullptr) const;

    XmlElementTree m_tree;
    ArchiveFlags m_flags;
    std::vector<Entry> m_stack;
    std::vector<const boost::archive::detail::basic_iserializer*> m_classes; // by class id
    std::vector<const boost::serialization::extended_type_info*> m_objects; // class of each object id
    std::vector<Load> m_loads;
};
} // namespace zyn::archive

BOOST_SERIALIZATION_REGISTER_ARCHIVE(zyn::archive::xml_iarchive)
