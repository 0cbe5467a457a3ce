#pragma once

#include "platform/CString.h"
#include "records/File.h"
#include "records/SeqEntry.h"

#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A test on sequence entries that tool modules may implement.
class SeqDBFilterCriteria
{
public:
    SeqDBFilterCriteria() = default;
    SeqDBFilterCriteria(const SeqDBFilterCriteria&) = default;
    SeqDBFilterCriteria& operator=(const SeqDBFilterCriteria&) = default;
    virtual ~SeqDBFilterCriteria() = default;

    virtual bool Passes(const SeqEntry& entry) const = 0;
    virtual CString GetName() const { return CString(); }
};

// The sequence database: entries together with the record database that
// holds the same entries as records, plus its filters and sorters.
class SeqDB
{
public:
    using Symbols = XmlDB::ExpressionLookup::SymbolValuePairs;
    using Handlers = XmlDB::ExpressionLookup::FunctionHandlerTable;

    static constexpr const char* kLegacyExtension = ".seqdb";
    static constexpr const char* kExtension = ".seqdbx";

    SeqDB() = default;
    SeqDB(bool ssi, bool mirror) : ssi_db(ssi), mirror(mirror) {}
    SeqDB(const SeqDB& other) : entries(other.entries), file(other.file), ssi_db(other.ssi_db) {}
    SeqDB& operator=(const SeqDB& other);
    ~SeqDB() = default;

    void Clear(bool resetSchema);
    void ClearFilters() { file.ClearFilters(); }
    void ClearSorters() { file.ClearSorters(); }
    bool AddFilter(const XmlDB::Filter& filter) { return file.AddFilter(filter); }
    bool AddSorter(const XmlDB::Sorter& sorter) { return file.AddSorter(sorter); }
    bool SaveXmlDB(const std::string& path) const { return file.Save(CString(path)); }
    bool IsSsiDB() const { return ssi_db; }
    int GetNumEntries() const { return static_cast<int>(entries.size()); }
    void SetRankFirst(bool flag);

    // Throws QVException when the file cannot be read or converted; the
    // database then holds what it held before.
    void Load(const std::string& path);
    // Merges the records and appends their entries; false, with nothing
    // taken, when a record gives the invalid entry or the merge fails.
    bool XmlDBToSeqDB(XmlDB::File& other);
    SeqEntry XmlDBRecordToSeqEntry(const XmlDB::Schema& schema, const XmlDB::Record& record) const;
    static SeqEntry XmlDBRecordToSSISeqEntry(const XmlDB::Schema& schema, const XmlDB::Record& record);
    static bool FillEntry4LampBase(const CString& text, SeqEntry& entry);
    static std::vector<CString> PopulateVectorFromSeqStr(const CString& text);

    SeqDB Filter(const XmlDB::Filter& filter, const Symbols* symbols, const Handlers* handlers, CString& unused,
                 std::ostream& log) const;
    SeqDB Filter(const std::string& name, const Symbols* symbols, const Handlers* handlers, CString& unused,
                 std::ostream& log) const;
    SeqDB Sort(const std::string& name, const Symbols* symbols, const Handlers* handlers) const;
    SeqDB Sort(const XmlDB::Sorter& sorter, const Symbols* symbols, const Handlers* handlers) const;
    SeqDB SortByField(const std::string& field, bool descending) const;
    SeqEntry GetBestSeqEntry(const std::string& sorterName, const Symbols* symbols, const Handlers* handlers,
                             CString& unused, std::ostream& log) const;
    SeqEntry Search(const XmlDB::Filter& filter, const std::string& sorterName, const Symbols* symbols,
                    const Handlers* handlers, CString& unused, std::ostream& log) const;
    SeqEntry Search(const std::string& filterName, const std::string& sorterName, const Symbols* symbols,
                    const Handlers* handlers, CString& unused, std::ostream& log) const;
    bool DoesSeqEntryExist(const std::string& filterName, const Symbols* symbols, const Handlers* handlers,
                           CString& unused, std::ostream& log) const;
    void KeepIntersection(const std::set<SeqEntry>& keep);

    // Loads folder + name + extension for every name; null when any fails.
    static std::unique_ptr<SeqDB> GetGlobalSeqDB(const CString& folder, const std::vector<std::string>* names,
                                                 const CString& extension, CString* unused);
    // Load into `db`: false, with `db` as it was, when the load fails.
    static bool IsSeqDBValid(SeqDB* db, const CString& path);
    static bool DoesSeqDBHasMirrorRefreshSupport(SeqDB* db);

    // Legacy sequence files: Windows-1252 text unless it is UTF-8 already.
    // An entry the record form cannot hold throws QVException (see
    // GetLegacyRecord).
    static bool LoadAsXmlDB(const std::string& path, XmlDB::File& db);
    void InsertRecordsToXMLDBFile();
    void mergeStream(std::istream& in);
    void mergeStream(std::istream& in, const std::string& prefix);
    void mergeStream(short numSeqs, std::istream& in);
    void mergeStream(short numSeqs, std::istream& in, const std::string& prefix);

    static std::string SequenceToString4LampBase(Sequence& sequence);

    friend std::ostream& operator<<(std::ostream& out, const SeqDB&) { return out; }

    std::vector<SeqEntry> entries;
    XmlDB::File file;
    bool ssi_db = false;
    bool mirror = false;

private:
    SeqEntry GetBestDBSequence(const std::string& sorterName, const Symbols* symbols,
                               const Handlers* handlers) const;
    void MergeEntries(std::istream& in, const short* numSeqs, const std::string* prefix);
    void AddMirrorRecords(XmlDB::File& db);
    // The texts PopulateVectorFromSeqStr gives, as strings to move on.
    static std::vector<std::string> SequencePieces(const CString& text);
    // XmlDBToSeqDB; with `moveRecords` the records move out of `other`
    // (which is then left without them) instead of being copied.
    bool TakeEntries(XmlDB::File& other, bool moveRecords);

public:
    // The legacy record form, public for the tests and tool modules that
    // build legacy databases.
    static XmlDB::Schema GetLegacySchema();
    static XmlDB::Filters GetLegacyFilters();
    static XmlDB::Sorters GetLegacySorters();
    // Throws QVException naming the entry when a sequence text holds a
    // double quote or a line break, which the list text cannot carry.
    static XmlDB::Record GetLegacyRecord(const std::string& prefix, const SeqEntry& entry);
    static XmlDB::Record GetLegacyRecord(const SeqEntry& entry);
    static CString GetBitwVecString(const std::vector<double>& weights);
    static std::vector<CString> GetVecSeqStrings(const std::vector<Sequence>& sequences);
};

bool DoesDBhaveAnySubSeqsWithAllBPsBelowThreshold(const SeqDB& db, double threshold, int numSeqs);
bool DoesDBhaveAnySubSeqsEndingWithGlobals(const SeqDB& db);
double GetWorstNumDispBPsPerColorForFrame(const SeqDB& db);
