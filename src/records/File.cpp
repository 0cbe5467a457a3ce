/*
 * Loads, saves, merges, filters and sorts a record database and edits its filter and sorter lists.
 * The list edits go through templates shared by both kinds of item, which find an item by its ID
 * or by a checked position. Load reads into a separate database and MergeLists merges into copies
 * of the lists; both move the result into place as their last step. Filter and Sort are const and
 * build a new database. Save keeps a fixed order: the schema rules, then the search for texts XML
 * cannot hold, then the write, and the commit last.
 */
#include "records/File.h"

#include "persist/archive/ArchiveFile.h"
#include "persist/archive/xml_oarchive.h"
#include "platform/AtomicFile.h"
#include "platform/QVException.h"
#include "records/RecordSerialization.h"
#include "records/SchemaLoadException.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace XmlDB
{
namespace
{
namespace fs = std::filesystem;

template <class Item> bool HasId(const std::vector<Item>& items, const std::string& id)
{
    return std::any_of(items.begin(), items.end(), [&id](const Item& item) { return item.GetID() == id; });
}

// Inserts before the item at the index. An index equal to the size is valid and appends: with 3
// items, 0 to 3 are accepted and 4 is refused. An ID already in the list is refused at any index,
// and the list is then unchanged.
template <class Item> bool AddUnique(std::vector<Item>& items, int index, const Item& item)
{
    if (HasId(items, item.GetID()) || index < 0 || index > static_cast<int>(items.size()))
        return false;
    items.insert(items.begin() + index, item);
    return true;
}

// Overwrites in place, so the order of the list stays the same. The result is true even when no
// item has the ID and nothing was replaced; a caller that needs to know must ask HasId first.
template <class Item> bool ReplaceById(std::vector<Item>& items, const Item& item)
{
    for (Item& existing : items)
        if (existing.GetID() == item.GetID())
            existing = item;
    return true;
}

template <class Item> bool ReplaceAt(std::vector<Item>& items, int index, const Item& item)
{
    if (index < 0 || index >= static_cast<int>(items.size()))
        return false;
    items[static_cast<std::size_t>(index)] = item;
    return true;
}

// Items behind the removed one move down by one, so indexes a caller holds past this position no
// longer fit.
template <class Item> bool RemoveAt(std::vector<Item>& items, int index)
{
    if (index < 0 || index >= static_cast<int>(items.size()))
        return false;
    items.erase(items.begin() + index);
    return true;
}

// On a bad index the output keeps what the caller had in it, so the result must be tested before
// it is used.
template <class Item> bool CopyAt(const std::vector<Item>& items, int index, Item& out)
{
    if (index < 0 || index >= static_cast<int>(items.size()))
        return false;
    out = items[static_cast<std::size_t>(index)];
    return true;
}

// Tests of the other's items join the items of the same ID; items of a new
// ID are appended.
template <class Item> void MergeById(std::vector<Item>& items, const std::vector<Item>& others)
{
    for (const Item& other : others)
    {
        // The search runs over the growing list, so an item appended in an earlier round is found
        // too: two others with the same new ID end up as one item, the second merged into the
        // first.
        const auto found = std::find_if(items.begin(), items.end(),
                                        [&other](const Item& item) { return item.GetID() == other.GetID(); });
        if (found != items.end())
            found->Merge(other);
        else
            items.push_back(other);
    }
}

// Writes the database through an archive file; false on any failed write.
bool WriteArchive(const File& file, const CString& path, int descriptor)
{
    try
    {
        ArchiveFile archive(path, descriptor);
        archive.OpenOutputArchive(File::kArchiveFlags) << boost::serialization::make_nvp("XmlDBFile", file);
        // Closing stays inside the try block, so an archive exception thrown while the file is
        // being finished also counts as a failed write and keeps Save from committing.
        archive.Close();
        return true;
    }
    catch (const QVException&)
    {
        return false;
    }
    catch (const zyn::archive::xml_archive_exception&)
    {
        return false;
    }
}

// A zero byte would cut the text where it stands; the rest is what no XML
// document can carry.
bool Unwritable(const std::string& text)
{
    return text.find('\0') != std::string::npos || !zyn::archive::xml_oarchive::CanCarry(text);
}

// Describes the first text that cannot be written, looking at the ID, the description and the
// tests of each item in turn; empty when there is none. Tests are counted from 1 for the reader,
// so index 0 is reported as "test 1 of filter" and the quoted ID.
template <class Item> std::string UnwritableInList(const std::vector<Item>& items, const char* kind)
{
    for (const Item& item : items)
    {
        const std::string name = std::string(kind) + " \"" + item.GetID() + "\"";
        if (Unwritable(item.GetID()))
            return "the ID of " + name;
        if (Unwritable(item.GetDescription()))
            return "the description of " + name;
        for (std::size_t t = 0; t < item.Tests().size(); ++t)
            if (Unwritable(item.Tests()[t]))
                return "test " + std::to_string(t + 1) + " of " + name;
    }
    return {};
}

} // namespace

std::string File::FindUnwritableText() const
{
    const Schema& schema = GetSchema();
    for (int i = 0; i < schema.GetNumEntries(); ++i)
    {
        const std::string& name = schema.Entry(i).GetFieldName();
        // The entry is given by its number because its name is the very text that cannot be
        // written. Later messages can quote the name, since it has passed this test.
        if (Unwritable(name))
            return "the name of schema entry " + std::to_string(i + 1);
        if (Unwritable(schema.Entry(i).GetComputeExpression()))
            return "the compute expression of field \"" + name + "\"";
    }
    if (std::string where = UnwritableInList(m_filters.Items(), "filter"); !where.empty())
        return where;
    if (std::string where = UnwritableInList(m_sorters.Items(), "sorter"); !where.empty())
        return where;
    const std::vector<Record>& records = m_table.Records();
    for (std::size_t r = 0; r < records.size(); ++r)
        for (int i = 0; i < records[r].GetNumValues(); ++i)
        {
            const Value& v = records[r].At(i);
            // Both accessors return pointers that can be null, so each is tested before it is
            // followed.
            if ((v.RawString() && Unwritable(v.RawString()->str())) || (v.RawData() && Unwritable(*v.RawData())))
            {
                // A record can hold more values than the schema has entries. With 2 entries, the
                // value at index 2 has no name and is reported as field "#3".
                const std::string field = i < schema.GetNumEntries() ? schema.Entry(i).GetFieldName()
                                                                     : "#" + std::to_string(i + 1);
                return "field \"" + field + "\" of record " + std::to_string(r + 1);
            }
        }
    return {};
}

File::File(const CString& path)
{
    Load(path);
}

bool File::Load(const CString& path)
{
    ArchiveFile archive(path);
    // Plain XML and files that are only compressed are not database files.
    if (!archive.IsEncrypted())
        return false;
    File loaded;
    try
    {
        auto& ar = archive.OpenInputArchive(kArchiveFlags);
        // Another document written with the same flags is not an empty
        // database: it is refused like any file that is not one.
        ar.load_start("XmlDBFile");
        // The element is opened and closed here only to learn whether it is there. The flags skip
        // absent elements, so reading straight away would give an empty database for a foreign
        // document. The real read below asks for the same element again.
        const bool isDatabase = ar.current_present();
        ar.load_end("XmlDBFile");
        if (!isDatabase)
            return false;
        ar >> boost::serialization::make_nvp("XmlDBFile", loaded);
    }
    catch (const SchemaLoadException&)
    {
        return false;
    }
    catch (const zyn::archive::xml_archive_exception&)
    {
        return false;
    }
    // Closed while this database is still untouched: if closing throws, the old contents remain.
    archive.Close();
    *this = std::move(loaded);
    return true;
}

bool File::Save(const CString& path, std::string* refused) const
{
    // Checked before anything is written, so an invalid schema never costs
    // the file that is there.
    GetSchema().Validate();
    // The writer would cut a text at a zero byte without a word, and a
    // document holding what XML forbids could never be read back.
    if (std::string where = FindUnwritableText(); !where.empty())
    {
        if (refused)
            *refused = "An XML document cannot carry " + where + ".";
        return false;
    }

    // Written beside the target, through the descriptor that made the
    // temporary, and renamed over it (a device or pipe is written in place);
    // a killed earlier save's temporary goes on the way.
    zyn::AtomicFile file{fs::path(path.str())};
    // The order matters: each step runs only if the one before it succeeded, so Commit never puts
    // an incomplete file in place of the target.
    return file.Open() && WriteArchive(*this, path, file.Descriptor()) && file.Commit();
}

bool File::MergeFile(const File& other)
{
    return MergeLists(other, other.m_table.Records());
}

bool File::MergeFile(File&& other)
{
    // Only the records are moved out; the lists and the schema stay in the other database, where
    // MergeLists still reads them. The other's records are gone from it even when the merge is
    // refused.
    return MergeLists(other, std::move(other.m_table.Records()));
}

bool File::MergeLists(const File& other, std::vector<Record> records)
{
    // The lists are merged into copies and taken once the records are in;
    // adding the records changes nothing when it fails.
    XmlDB::Filters filters = m_filters;
    XmlDB::Sorters sorters = m_sorters;
    MergeById(filters.Items(), other.m_filters.Items());
    MergeById(sorters.Items(), other.m_sorters.Items());
    // The one step that can refuse the merge. It must come before the lists are assigned, or a
    // schema conflict would leave merged filters and sorters without their records.
    if (!m_table.AddRecords(std::move(records), other.GetSchema()))
        return false;
    m_filters = std::move(filters);
    m_sorters = std::move(sorters);
    return true;
}

bool File::MergeFile(const CString& path)
{
    File other;
    other.Load(path);
    // After a failed load the other database is still empty, so there are no items or records to
    // merge.
    return MergeFile(other);
}

void File::Clear()
{
    m_table.ClearSchema();
    m_table.ClearRecords();
    ClearFilters();
    ClearSorters();
}

File File::Filter(const XmlDB::Filter& filter, const ExpressionLookup::SymbolValuePairs* pairs,
                  const ExpressionLookup::FunctionHandlerTable* handlers) const
{
    // Takes the rejections the full overload reports and drops them on return.
    Table::RejectionList rejected;
    return Filter(filter, pairs, handlers, rejected);
}

File File::Filter(const XmlDB::Filter& filter, const ExpressionLookup::SymbolValuePairs* pairs,
                  const ExpressionLookup::FunctionHandlerTable* handlers,
                  Table::RejectionList& rejected) const
{
    File result;
    // The lists are copied whole; the filter being applied need not be among them and decides only
    // which records enter the new table.
    result.m_filters = m_filters;
    result.m_sorters = m_sorters;
    result.m_table = m_table.Filter(filter, pairs, handlers, rejected);
    return result;
}

File File::Sort(const XmlDB::Sorter& sorter, const ExpressionLookup::SymbolValuePairs* pairs,
                const ExpressionLookup::FunctionHandlerTable* handlers) const
{
    // The lookup refers to this database's schema and is given the caller's tables by pointer, so
    // all of them must outlive the sort. Null tables are allowed: the lookup tests them before
    // searching for a symbol or function.
    ExpressionLookup lookup(&GetSchema());
    lookup.SetSymbolValuePairs(pairs);
    lookup.SetFunctionHandlerTable(handlers);
    File result;
    result.m_filters = m_filters;
    result.m_sorters = m_sorters;
    result.m_table = m_table.Sort(sorter, &lookup);
    return result;
}

bool File::AddFilter(const XmlDB::Filter& filter)
{
    // The current count as index means append, so a duplicate ID is the only reason for a false
    // result.
    return AddUnique(m_filters.Items(), GetNumFilters(), filter);
}

bool File::AddSorter(const Sorter& sorter)
{
    return AddUnique(m_sorters.Items(), GetNumSorters(), sorter);
}

bool File::AddFilterByIndex(int index, const XmlDB::Filter& filter)
{
    return AddUnique(m_filters.Items(), index, filter);
}

bool File::AddSorterByIndex(int index, const Sorter& sorter)
{
    return AddUnique(m_sorters.Items(), index, sorter);
}

bool File::ReplaceFilter(const XmlDB::Filter& filter)
{
    return ReplaceById(m_filters.Items(), filter);
}

bool File::ReplaceSorter(const Sorter& sorter)
{
    return ReplaceById(m_sorters.Items(), sorter);
}

bool File::ReplaceFilterByIndex(int index, const XmlDB::Filter& filter)
{
    return ReplaceAt(m_filters.Items(), index, filter);
}

bool File::ReplaceSorterByIndex(int index, const Sorter& sorter)
{
    return ReplaceAt(m_sorters.Items(), index, sorter);
}

bool File::RemoveFilter(int index)
{
    return RemoveAt(m_filters.Items(), index);
}

bool File::RemoveSorter(int index)
{
    return RemoveAt(m_sorters.Items(), index);
}

bool File::GetFilterByIndex(int index, XmlDB::Filter& out) const
{
    return CopyAt(m_filters.Items(), index, out);
}

bool File::GetSorterByIndex(int index, Sorter& out) const
{
    return CopyAt(m_sorters.Items(), index, out);
}

bool File::IsDuplicateFilter(std::string id) const
{
    return HasId(m_filters.Items(), id);
}

bool File::IsDuplicateSorter(std::string id) const
{
    return HasId(m_sorters.Items(), id);
}
} // namespace XmlDB
