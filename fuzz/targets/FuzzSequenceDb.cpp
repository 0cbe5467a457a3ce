#include "FuzzDatabaseFile.h"
#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "persist/streams/CipherContext.h"
#include "platform/QVException.h"
#include "records/SchemaLoadException.h"
#include "records/SeqDB.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace sequence_db_fuzz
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

// The database file writes zeros and denormals as "0" (the sign of a zero
// goes too): the values a reloaded entry holds.
SeqEntry AsFilesKeepIt(SeqEntry entry)
{
    auto keep = [](double& value) {
        if (std::fpclassify(value) == FP_ZERO || std::fpclassify(value) == FP_SUBNORMAL)
            value = 0.0;
    };
    for (double* value : {&entry.load_time, &entry.rank, &entry.pwm_gain, &entry.stm_step_thresh,
                          &entry.stm_min_change_in, &entry.stm_contrast_ratio, &entry.stm_transit01,
                          &entry.stm_transit11, &entry.stm_max_change_in, &entry.stm_min_int_change_in,
                          &entry.stm_max_int_change_in})
        keep(*value);
    for (double& weight : entry.bitweights)
        keep(weight);
    return entry;
}

// Everything an entry prints, which is every member but the ordering flag
// (and which, unlike equality, holds a NaN equal to itself).
std::string Printed(const SeqEntry& entry)
{
    std::ostringstream out;
    out << entry << '\n';
    DoOutputLogging(out, entry);
    out << entry.bps_1_99 << ' ' << entry.is_1_99;
    return out.str();
}

// Saves the loaded database as ".seqdbx" and loads that file again: the same
// entries, each id with the new file's name in front. A save refused for a
// text XML cannot carry is no finding.
void CheckSaveAndReload(const SeqDB& db)
{
    // The file's name goes in front of whatever comes first, as text: only
    // a text id comes back the same.
    const XmlDB::Schema& schema = db.file.GetSchema();
    if (schema.GetIndexForField("id") != 0 ||
        schema.Entry(0).GetFieldType() != XmlDB::FieldDescriptor::FieldTypeString)
        return;
    const std::filesystem::path saved = zyn::fuzz::Scratch() / "round.seqdbx";
    try
    {
        if (!db.file.Save(CString(saved.string())))
            return;
    }
    catch (const XmlDB::SchemaLoadException&)
    {
        return;
    }
    SeqDB reloaded(db.IsSsiDB(), false);
    reloaded.Load(saved.string()); // a file we wrote must load
    if (reloaded.GetNumEntries() != db.GetNumEntries())
        __builtin_trap();
    for (int i = 0; i < db.GetNumEntries(); ++i)
    {
        SeqEntry again = reloaded.entries[static_cast<std::size_t>(i)];
        if (again.id != "round:" + db.entries[static_cast<std::size_t>(i)].id)
            __builtin_trap();
        again.id = db.entries[static_cast<std::size_t>(i)].id;
        if (Printed(AsFilesKeepIt(again)) != Printed(AsFilesKeepIt(db.entries[static_cast<std::size_t>(i)])))
            __builtin_trap();
    }
}
} // namespace sequence_db_fuzz

// A sequence database: an input that starts as XML or with the archive header
// is a ".seqdbx" record database, any other the text of a legacy ".seqdb"
// file. The input's length picks the SSI and mirror readings. A database that
// loads has its entries printed, is saved as ".seqdbx" and read back, and has
// its filters and, when small, its sorters run.
ZYN_FUZZ_TARGET(sequence_db)
{
    using namespace sequence_db_fuzz;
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
    for (const SeqEntry& entry : db.entries)
        Printed(entry);
    CheckSaveAndReload(db);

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
