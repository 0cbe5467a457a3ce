#include "FuzzDatabaseFile.h"
#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "records/File.h"
#include "records/SchemaLoadException.h"

#include <string>

namespace record_db_fuzz
{
// Sorting runs every pass of a bubble sort, quadratic in the records: a few
// kilobytes of small records would make one input take seconds.
constexpr int kMaxSortedRecords = 32;

template <class Items> bool SameTests(const Items& a, const Items& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].GetID() != b[i].GetID() || a[i].GetDescription() != b[i].GetDescription() ||
            a[i].Tests() != b[i].Tests())
            return false;
    return true;
}

// Schema, filters, sorters and every value's kind and text (a text, unlike
// the value, holds a NaN equal to itself).
bool SameDatabase(const XmlDB::File& a, const XmlDB::File& b)
{
    const XmlDB::Schema& sa = a.GetSchema();
    const XmlDB::Schema& sb = b.GetSchema();
    if (sa.GetNumEntries() != sb.GetNumEntries())
        return false;
    for (int i = 0; i < sa.GetNumEntries(); ++i)
        if (sa.Entry(i) != sb.Entry(i))
            return false;
    if (!SameTests(a.GetFilters().Items(), b.GetFilters().Items()) ||
        !SameTests(a.GetSorters().Items(), b.GetSorters().Items()))
        return false;
    if (a.GetNumRecords() != b.GetNumRecords())
        return false;
    for (int r = 0; r < a.GetNumRecords(); ++r)
    {
        XmlDB::Record ra, rb;
        a.GetRecord(r, ra);
        b.GetRecord(r, rb);
        if (ra.GetNumValues() != rb.GetNumValues())
            return false;
        for (int i = 0; i < ra.GetNumValues(); ++i)
            if (ra.At(i).GetType() != rb.At(i).GetType() ||
                static_cast<CString>(ra.At(i)) != static_cast<CString>(rb.At(i)))
                return false;
    }
    return true;
}

// Saves the loaded database and loads the file again: the same database. A
// save refused for a text XML cannot carry is no finding.
void CheckSaveAndReload(const XmlDB::File& db)
{
    const std::filesystem::path saved = zyn::fuzz::Scratch() / "round.xdb";
    try
    {
        if (!db.Save(CString(saved.string())))
            return;
    }
    catch (const XmlDB::SchemaLoadException&)
    {
        return;
    }
    XmlDB::File reloaded;
    if (!reloaded.Load(CString(saved.string())) || !SameDatabase(db, reloaded))
        __builtin_trap();
}
} // namespace record_db_fuzz

// A record database file: loaded, saved and loaded again (the same), then
// every filter it holds run over its records and, for a small table, every
// sorter.
ZYN_FUZZ_TARGET(record_db)
{
    using namespace record_db_fuzz;
    const zyn::fuzz::ScratchProfile settings;
    const std::filesystem::path path = zyn::fuzz::Scratch() / "fuzz.xdb";
    zyn::fuzz::WriteDatabaseFile(path, std::string_view(reinterpret_cast<const char*>(data), size));

    XmlDB::File db;
    if (!db.Load(CString(path.string())))
        return;
    CheckSaveAndReload(db);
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
