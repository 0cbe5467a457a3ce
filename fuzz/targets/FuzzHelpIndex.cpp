#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "app/help/HelpIndex.h"
#include "persist/archive/xml_archive_exception.h"
#include "platform/QVException.h"

#include <boost/archive/archive_exception.hpp>

// A ".hix" file read as the help assistant reads it, then asked for its
// top-level file and for the links of a few context ids, as the help does.
ZYN_FUZZ_TARGET(help_index)
{
    zyn::fuzz::ScratchProfile settings; // the cipher's phrase is the default one
    const CString path(zyn::fuzz::WriteScratchFile("fuzz.hix", data, size).string());
    HelpIndex index;
    try
    {
        index.Load(path);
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
    for (const bool inHouse : {false, true})
    {
        (void)index.GetTopLevelFile(inHouse, "zynplen", "RZT7538");
        HelpIndexEntry entry;
        for (const HelpIndexEntry& link : index.Links())
            (void)index.FindLink(HelpIndex::IndexValue(link.index), entry);
        (void)index.FindLink(0x20080, entry);
    }
}
