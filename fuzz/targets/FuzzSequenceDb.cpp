#include "FuzzDatabaseFile.h"
#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "persist/streams/CipherContext.h"
#include "platform/QVException.h"
#include "records/SeqDB.h"

#include <sstream>
#include <string>
#include <vector>

namespace
{
// As for the record database: sorting is quadratic in the entries.
constexpr int kMaxSortedEntries = 32;

// A legacy sequence file is the entries' text, enciphered as a whole.
void WriteLegacyFile(const std::filesystem::path& path, std::string_view text)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    CipherTransformAll(true, bytes.data(), bytes.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
} // namespace

// A sequence database: an input that starts as XML or with the archive header
// is a ".seqdbx" record database, any other the text of a legacy ".seqdb"
// file. The input's length picks the SSI and mirror readings. A database that
// loads has its filters and, when small, its sorters run.
ZYN_FUZZ_TARGET(sequence_db)
{
    const zyn::fuzz::ScratchProfile settings;
    const std::filesystem::path& folder = zyn::fuzz::Scratch();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool xml = bytes.starts_with('<') || zyn::fuzz::HasArchiveHeader(bytes);
    const std::filesystem::path path = folder / (xml ? "fuzz.seqdbx" : "fuzz.seqdb");
    if (xml)
        zyn::fuzz::WriteDatabaseFile(path, bytes);
    else
        WriteLegacyFile(path, bytes);

    SeqDB db(size % 2 == 1, size % 4 >= 2);
    try
    {
        db.Load(path.string());
    }
    catch (const QVException&)
    {
        return; // refused with its reason
    }
    std::ostringstream log;
    CString unused;
    try
    {
        for (const XmlDB::Filter& filter : db.file.GetFilters().Items())
            db.Filter(filter, nullptr, nullptr, unused, log);
        if (db.GetNumEntries() <= kMaxSortedEntries)
            for (const XmlDB::Sorter& sorter : db.file.GetSorters().Items())
                db.Sort(sorter, nullptr, nullptr);
    }
    catch (const CString&)
    {
        // An expression that names what is not there is refused as text.
    }
}
