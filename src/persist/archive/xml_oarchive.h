#pragma once

#include "persist/archive/ArchiveFlags.h"
#include "persist/archive/CStringSerialization.h"
#include "persist/archive/XMLAttributes.h"
#include "persist/archive/XmlTextOutput.h"
#include "persist/archive/xml_archive_exception.h"

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/detail/common_oarchive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/nvp.hpp>

#include <concepts>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace zyn::archive
{
// Writes persistent classes as an XML document (see XmlTextOutput).
// Start tags are deferred until the first content, child or end, so the class
// information Boost announces after an element has begun lands on that
// element's own start tag.
class xml_oarchive : public boost::archive::detail::common_oarchive<xml_oarchive>
{
    using base = boost::archive::detail::common_oarchive<xml_oarchive>;
    friend class boost::archive::detail::interface_oarchive<xml_oarchive>;
    friend class boost::archive::save_access;

public:
    // Opens the document: declaration, DOCTYPE and root as the flags ask.
    // `extraRootAttributes` follow the root's own attributes.
    xml_oarchive(std::ostream& target, ArchiveFlags flags, const XMLAttributes* extraRootAttributes = nullptr);
    xml_oarchive(const xml_oarchive&) = delete;
    xml_oarchive& operator=(const xml_oarchive&) = delete;
    // Ends the document if close() was not called; errors are swallowed here.
    ~xml_oarchive() override;

    // Ends the root and the document and flushes the writer into the target
    // stream. Throws when the calls made do not form a document. Called
    // once; later calls do nothing.
    void close();

    ArchiveFlags flags() const noexcept { return m_flags; }

    void save_start(const char* name);
    void save_end(const char* name);

    // Primitive values become the text of the open element.
    void save(const std::string& text);
    void save(const CString& text) { WriteText(text.str()); }
    void save(const char* text) { WriteText(text ? std::string_view(text) : std::string_view()); }
    void save(const boost::archive::version_type& v) { SaveUnsigned(static_cast<unsigned>(v)); }
    void save(const boost::serialization::item_version_type& v) { SaveUnsigned(static_cast<unsigned>(v)); }
    void save(const boost::serialization::collection_size_type& v)
    {
        SaveUnsigned(static_cast<unsigned long long>(static_cast<std::size_t>(v)));
    }
    template <class T>
        requires std::is_arithmetic_v<T>
    void save(const T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
            WriteText(value ? "1" : "0");
        else if constexpr (std::is_floating_point_v<T>)
            SaveDouble(static_cast<double>(value));
        else if constexpr (std::is_signed_v<T>)
            SaveSigned(static_cast<long long>(value));
        else
            SaveUnsigned(static_cast<unsigned long long>(value));
    }
    void SaveDouble(double value) { WriteText(FormatDouble(value)); }

    // Whether a document can carry the text: XML 1.0 has no place for control
    // characters other than tab, line feed and carriage return, nor for
    // U+FFFE and U+FFFF. (A zero byte ends the text; bytes that are not UTF-8
    // are legacy text and are converted.) Text it cannot carry fails the save
    // with code 2, naming the element or attribute.
    static bool CanCarry(std::string_view text);

    // "SNaN", "QNaN", "+INF", "-INF"; "0" for zeros and denormals; otherwise 17
    // significant digits in the C locale.
    static std::string FormatDouble(double value);

    // Name-value pairs become elements; everything else goes to Boost.
    template <class T>
    void save_override(const boost::serialization::nvp<T>& t)
    {
        save_start(t.name());
        base::save_override(t.const_value());
        save_end(t.name());
    }
    template <class T>
    void save_override(T& t)
    {
        base::save_override(t);
    }
    // Boost's collection writer always announces an item version; our
    // documents declare a library version that has none, so it is dropped.
    void save_override(const boost::serialization::nvp<const boost::serialization::item_version_type>&) {}
    void save_override(const boost::serialization::nvp<boost::serialization::item_version_type>&) {}
    // Class information: one attribute on the open element each.
    void save_override(const boost::archive::class_id_type& t);
    void save_override(const boost::archive::class_id_optional_type& t);
    void save_override(const boost::archive::class_id_reference_type& t);
    void save_override(const boost::archive::object_id_type& t);
    void save_override(const boost::archive::object_reference_type& t);
    void save_override(const boost::archive::version_type& t);
    void save_override(const boost::archive::class_name_type& t);
    void save_override(const boost::archive::tracking_type& t);

    // The library version our documents declare. Boost's collection writer
    // adds an "item_version" element only above 3; stored files have none.
    boost::serialization::library_version_type get_library_version() const;

private:
    void AddAttribute(const char* shortName, const char* longName, std::string value);
    void FlushStartTag();
    void WriteText(std::string_view text);
    void WriteDigits(const char* first, const char* last);
    void SaveSigned(long long value);
    void SaveUnsigned(unsigned long long value);
    [[noreturn]] static void ThrowWriterError();
    static void Check(bool done)
    {
        if (!done)
            ThrowWriterError();
    }

    XmlTextOutput m_output;
    XMLAttributes m_attributes;
    std::string m_pending; // element whose start tag is not yet written
    bool m_hasPending = false;
    bool m_closed = false;
    ArchiveFlags m_flags;
};
} // namespace zyn::archive

BOOST_SERIALIZATION_REGISTER_ARCHIVE(zyn::archive::xml_oarchive)
