#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "persist/archive/ArchiveExports.h"
#include "persist/archive/CArchive.h"
#include "persist/archive/CArchiveException.h"
#include "persist/archive/xml_archive_exception.h"
#include "persist/archive/xml_iarchive.h"
#include "platform/QVException.h"
#include "project/DMDTimingData.h"
#include "project/ProjectFile.h"
#include "project/QVProject.h"

#include <boost/archive/archive_exception.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>

// The project's stored forms. The first byte picks the reader, the rest is
// the file: a ".project" (binary) or ".exportedproject" (XML) file opened as
// the shell opens projects, the timing data's binary or XML form, or a
// project loaded through a pointer, which makes the object by its class name.
ZYN_FUZZ_TARGET(project_forms)
{
    using boost::serialization::make_nvp;
    if (size < 1)
        return;
    static const bool registered = (zyn::archive::RegisterArchiveExports(), RegisterProjectExports(), true);
    (void)registered;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    const std::string_view text(reinterpret_cast<const char*>(body), length);
    zyn::fuzz::ScratchProfile settings; // the cipher's phrase is the default one
    try
    {
        switch (data[0] % 6)
        {
        case 0:
        {
            const auto path = zyn::fuzz::WriteScratchFile("fuzz.project", body, length);
            const std::unique_ptr<QVProject> project = ProjectFile::Load(CString(path.string()));
            (void)project->GetPath();
            break;
        }
        case 1:
        {
            const auto path = zyn::fuzz::WriteScratchFile("fuzz.exportedproject", body, length);
            const std::unique_ptr<QVProject> project = ProjectFile::Load(CString(path.string()));
            (void)project->GetPath();
            break;
        }
        case 2:
        {
            std::istringstream in{std::string(text)};
            CArchive ar(in, "fuzz.timing");
            DMDTimingData timing;
            timing.Serialize(ar);
            break;
        }
        case 3:
        case 4:
        {
            zyn::archive::xml_iarchive ar(text, data[0] % 6 == 3 ? 0x78000001u : 0x00000001u);
            DMDTimingData timing;
            ar >> make_nvp("DMDTimingData", timing);
            break;
        }
        default:
        {
            zyn::archive::xml_iarchive ar(text, 0x00000001u);
            QVProject* loaded = nullptr;
            ar >> make_nvp("p", loaded);
            const std::unique_ptr<QVProject> owner(loaded);
            break;
        }
        }
    }
    catch (const CArchiveException&)
    {
    }
    catch (const QVException&)
    {
    }
    catch (const zyn::archive::xml_archive_exception&)
    {
    }
    catch (const boost::archive::archive_exception&)
    {
    }
}
