#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "persist/archive/ArchiveExports.h"
#include "persist/archive/ArchiveFile.h"
#include "persist/archive/TagSerialization.h"
#include "persist/archive/xml_archive_exception.h"
#include "persist/archive/xml_iarchive.h"
#include "platform/QVException.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace archive_file_fuzz
{
// A record as the system's own database files hold them.
struct Record
{
    std::string name;
    int value = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& boost::serialization::make_nvp("name", name);
        ar& boost::serialization::make_nvp("value", value);
    }
};

// The flag words the system opens its archive files with.
constexpr zyn::archive::ArchiveFlags kFlags[] = {0x1u,        0x7u,        0x78000001u, 0x78000007u,
                                                 0x68000001u, 0x10000007u, 0x80000001u, 0x0u};
} // namespace archive_file_fuzz

// The first byte picks the flags word (low three bits) and what is loaded
// (the next two); the rest is the file: plain, compressed, enciphered or both,
// as the four-byte header says.
ZYN_FUZZ_TARGET(archive_file)
{
    using namespace archive_file_fuzz;
    using boost::serialization::make_nvp;
    if (size < 1)
        return;
    static const bool registered = (zyn::archive::RegisterArchiveExports(), true);
    (void)registered;
    const zyn::archive::ArchiveFlags flags = kFlags[data[0] & 7];
    const unsigned kind = (data[0] >> 3) & 3;

    // The stream form of the detection, which must leave the position after
    // a recognised header and at the start otherwise.
    {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        const unsigned format = ArchiveFile::DetectFormat(in);
        const std::streamoff position = in.tellg();
        const bool header = size >= 5 && data[1] == 0xA5 && data[2] == 0xA5 && data[3] == 0xA5 && data[4] != 0 &&
                            data[4] < 16;
        if (position != (header ? 4 : 0) || (header && format != data[4]))
            __builtin_trap(); // a reader behind the detection would start in the wrong place
    }

    zyn::fuzz::ScratchProfile settings; // the cipher's phrase is the default one
    const CString path(zyn::fuzz::WriteScratchFile("fuzz.archive", data + 1, size - 1).string());
    ArchiveFile file(path);
    (void)file.IsEncrypted();
    try
    {
        zyn::archive::xml_iarchive& ar = file.OpenInputArchive(flags);
        switch (kind)
        {
        case 0:
        {
            Record record;
            ar >> make_nvp("XmlDBFile", record);
            break;
        }
        case 1:
        {
            std::vector<Record> records;
            ar >> make_nvp("records", records);
            break;
        }
        case 2:
        {
            TagWrapper wrapper;
            ar >> make_nvp("tree", wrapper);
            std::unique_ptr<Tag> owned(wrapper.m_tag);
            break;
        }
        default:
        {
            std::vector<std::string> texts;
            ar >> make_nvp("v", texts);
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
    catch (const QVException&)
    {
    }
}
