#include "FuzzTarget.h"

#include "persist/archive/ArchiveExports.h"
#include "persist/archive/TagSerialization.h"
#include "persist/archive/xml_iarchive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The first four bytes are the flags word (little-endian), the fifth picks
// what is loaded, the rest is the document.
ZYN_FUZZ_TARGET(xml_archive)
{
    if (size < 5)
        return;
    static const bool registered = (zyn::archive::RegisterArchiveExports(), true);
    (void)registered;
    std::uint32_t flags = 0;
    std::memcpy(&flags, data, 4);
    const unsigned kind = data[4] % 4;
    const std::string_view doc(reinterpret_cast<const char*>(data + 5), size - 5);
    using boost::serialization::make_nvp;
    try
    {
        zyn::archive::xml_iarchive ar(doc, flags);
        switch (kind)
        {
        case 0:
        {
            TagWrapper wrapper;
            ar >> make_nvp("tree", wrapper);
            std::unique_ptr<Tag> owned(wrapper.m_tag);
            break;
        }
        case 1:
        {
            std::vector<int> values;
            ar >> make_nvp("v", values);
            break;
        }
        case 2:
        {
            std::vector<std::string> texts;
            ar >> make_nvp("v", texts);
            break;
        }
        default:
        {
            CString text;
            double number = 0;
            ar >> make_nvp("s", text);
            ar >> make_nvp("d", number);
            break;
        }
        }
    }
    catch (const zyn::archive::xml_archive_exception&)
    {
    }
    catch (const boost::archive::archive_exception&)
    {
    }
}
