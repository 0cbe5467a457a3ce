#include "FuzzDatabaseFile.h"
#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "records/File.h"

#include <string>

namespace
{
// Sorting runs every pass of a bubble sort, quadratic in the records: a few
// kilobytes of small records would make one input take seconds.
constexpr int kMaxSortedRecords = 32;
} // namespace

// A record database file: loaded, then every filter it holds run over its
// records and, for a small table, every sorter.
ZYN_FUZZ_TARGET(record_db)
{
    const zyn::fuzz::ScratchProfile settings;
    const std::filesystem::path path = zyn::fuzz::Scratch() / "fuzz.xdb";
    zyn::fuzz::WriteDatabaseFile(path, std::string_view(reinterpret_cast<const char*>(data), size));

    XmlDB::File db;
    if (!db.Load(CString(path.string())))
        return;
    try
    {
        for (const XmlDB::Filter& filter : db.GetFilters().Items())
            db.Filter(filter, nullptr, nullptr);
        if (db.GetNumRecords() <= kMaxSortedRecords)
            for (const XmlDB::Sorter& sorter : db.GetSorters().Items())
                db.Sort(sorter, nullptr, nullptr);
    }
    catch (const CString&)
    {
        // An expression that names what is not there is refused as text.
    }
}
