/*
 * Fills a sequence database from record files and answers filter, sort and search requests on it.
 * Load reads a database file or a legacy enciphered text into an XmlDB::File; TakeEntries then
 * makes one SeqEntry per record and merges the records into `file`, so `entries` and `file`
 * describe the same sequences. Filtering and sorting work on the records and build a new SeqDB
 * from the outcome, while the entries are what callers get back. The mergeStream calls add entries
 * only; InsertRecordsToXMLDBFile makes the records for them.
 */
#include "records/SeqDB.h"

#include "persist/streams/CipherContext.h"
#include "platform/Numbers.h"
#include "platform/QVException.h"
#include "platform/RegularFileStream.h"
#include "platform/TextEncoding.h"
#include "records/StreamLocaleGuard.h"
#include "values/Expression.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>

using XmlDB::FieldDescriptor;
using XmlDB::Record;
using XmlDB::Schema;

namespace
{
// "C:\data\set1.seqdbx" -> "set1".
std::string FileStem(const std::string& path)
{
    // Either slash ends the folder part, whatever the platform. Only the last dot counts, so
    // "a.b.seqdbx" gives "a.b", and a name without a dot is kept whole.
    const std::size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The comparison is strict and case-sensitive: a path made up of nothing but the tail does not
    // count, as it would leave no file name.
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The fields an entry is read from.
enum class Field
{
    Id,
    NumSeqs,
    NumBps,
    Bitweights,
    TargetTime,
    LoadTime,
    Rank,
    PigOpts,
    Comment,
    IsNegPulseSeq,
    Sequences,
    PwmGain,
    StmStepThresh,
    StmMinChangeIn,
    StmContrastRatio,
    StmTransit01,
    StmTransit11,
    StmMaxChangeIn,
    StmMinIntChangeIn,
    StmMaxIntChangeIn,
    IsBdp,
    CmtBadCodes,
    CmtGoodCodes,
    LastBitsegLen,
    Bps199,
    Is199,
    Count
};

// The names stand in the order of the Field values, because FieldIndices uses one number for both.
// A new field needs its entry at the same place in both lists.
constexpr const char* kFieldNames[] = {
    "id",
    "num_seqs",
    "num_bps",
    "bitweights",
    "target_time",
    "load_time",
    "rank",
    "pig_opts",
    "comment",
    "is_neg_pulse_seq",
    "sequences",
    "pwm_gain",
    "stm_step_thresh",
    "stm_min_change_in",
    "stm_contrast_ratio",
    "stm_transit01",
    "stm_transit11",
    "stm_max_change_in",
    "stm_min_int_change_in",
    "stm_max_int_change_in",
    "is_bdp",
    "cmt_bad_codes",
    "cmt_good_codes",
    "last_bitseg_len",
    "bps_1_99",
    "is_1_99",
};
// This catches a name missing from the table or one too many, but not two names in swapped places.
static_assert(std::size(kFieldNames) == static_cast<std::size_t>(Field::Count));

// Where each field sits in a schema (-1: absent), looked up once for all the
// records of a database.
class FieldIndices
{
public:
    explicit FieldIndices(const Schema& schema)
    {
        // The lookup by name happens here, 26 times per schema, so that reading a record costs
        // only array accesses. The indices hold for this schema alone and must be made again for
        // another one.
        for (std::size_t f = 0; f < m_index.size(); ++f)
            m_index[f] = schema.GetIndexForField(kFieldNames[f]);
    }
    int operator[](Field field) const { return m_index[static_cast<std::size_t>(field)]; }

private:
    std::array<int, static_cast<std::size_t>(Field::Count)> m_index{};
};

// Typed reads of one field; a field the schema lacks, or the record has no
// value for, leaves the target as it is.
class FieldReader
{
public:
    // Both arguments are kept by reference and must outlive the reader.
    FieldReader(const FieldIndices& fields, const Record& record) : m_fields(fields), m_record(record) {}

    // Asks about the schema only; a record too short to hold the field still gives true here.
    bool Has(Field field) const { return m_fields[field] >= 0; }

    void Text(Field field, std::string& out) const
    {
        if (const Value* v = At(field))
        {
            // A value that already holds a string is taken directly; numbers, lists and the like
            // go through the conversion to text.
            if (const CString* text = v->RawString())
                out = text->str();
            else
                out = static_cast<CString>(*v).str();
        }
    }
    void Short(Field field, std::int16_t& out) const
    {
        if (const Value* v = At(field))
            out = static_cast<std::int16_t>(static_cast<int>(*v));
    }
    void Int(Field field, std::int32_t& out) const
    {
        if (const Value* v = At(field))
            out = static_cast<int>(*v);
    }
    void Double(Field field, double& out) const
    {
        if (const Value* v = At(field))
            out = static_cast<double>(*v);
    }
    void Bool(Field field, bool& out) const
    {
        if (const Value* v = At(field))
            out = static_cast<bool>(*v);
    }
    void List(Field field, std::vector<CString>& out) const
    {
        if (const Value* v = At(field))
            out = Record::ListElements(*v);
    }
    void Weights(std::vector<double>& out) const
    {
        std::string copy;
        std::string_view text;
        // `text` views either the record's own string, which spares a copy of a long list, or
        // `copy`. Both have to stay alive and unchanged until the last loop is done.
        if (const Value* v = At(Field::Bitweights); v && v->RawString())
            text = v->RawString()->str();
        else
        {
            Text(Field::Bitweights, copy);
            text = copy;
        }
        // Words between white space, as a stream reads them.
        std::size_t count = 0;
        // A first pass counts the words so that the vector is allocated once. NextWord moves `at`
        // forward and gives an empty word at the end: "0.5 0.25  1" counts 3, the double space
        // making no word.
        for (std::size_t at = 0; !SequenceUtils::NextWord(text, at).empty();)
            ++count;
        out.clear();
        out.reserve(count);
        for (std::size_t at = 0;;)
        {
            const std::string_view word = SequenceUtils::NextWord(text, at);
            if (word.empty())
                break;
            // The word is a view into a longer text without a terminator of its own, hence the
            // std::string made for the C-style call.
            out.push_back(zyn::AtoF(std::string(word).c_str()));
        }
    }
    void Bps199(std::int32_t& out) const
    {
        // Unlike the other reads, a field the schema lacks sets the target to 0 here. A field that
        // is present is read as text and parsed as a decimal number.
        if (!Has(Field::Bps199))
        {
            out = 0;
            return;
        }
        std::string text;
        Text(Field::Bps199, text);
        out = zyn::StrToL(text.c_str(), nullptr, 10);
    }

private:
    const Value* At(Field field) const
    {
        const int i = m_fields[field];
        // Two cases give null: the schema has no such field, or the record is shorter than the
        // schema. The second is normal for computed fields, which follow the stored ones and have
        // no value in the record.
        return i >= 0 && i < m_record.GetNumValues() ? &m_record.At(i) : nullptr;
    }

    const FieldIndices& m_fields;
    const Record& m_record;
};

void ReadCodes(const FieldReader& f, SeqEntry& e)
{
    f.List(Field::CmtBadCodes, e.cmt_bad_codes);
    f.List(Field::CmtGoodCodes, e.cmt_good_codes);
    f.Short(Field::LastBitsegLen, e.last_bitseg_len);
    f.Bps199(e.bps_1_99);
    f.Bool(Field::Is199, e.is_1_99);
}

// Each field is copied as it stands, except that the sequences text is split into one Sequence per
// piece. Fields that cannot be read keep the values a new SeqEntry starts with.
SeqEntry StandardEntry(const FieldIndices& fields, const Record& record)
{
    const FieldReader f(fields, record);
    SeqEntry e;
    f.Text(Field::Id, e.id);
    f.Short(Field::NumSeqs, e.num_seqs);
    f.Short(Field::NumBps, e.num_bps);
    f.Weights(e.bitweights);
    f.Short(Field::TargetTime, e.target_time);
    f.Double(Field::LoadTime, e.load_time);
    f.Double(Field::Rank, e.rank);
    f.Text(Field::PigOpts, e.pig_opts);
    f.Text(Field::Comment, e.comment);
    f.Bool(Field::IsNegPulseSeq, e.is_neg_pulse_seq);
    std::string sequences;
    f.Text(Field::Sequences, sequences);
    SeqDB::FillEntry4LampBase(CString(std::move(sequences)), e);
    f.Double(Field::PwmGain, e.pwm_gain);
    f.Double(Field::StmStepThresh, e.stm_step_thresh);
    f.Double(Field::StmMinChangeIn, e.stm_min_change_in);
    f.Double(Field::StmContrastRatio, e.stm_contrast_ratio);
    f.Double(Field::StmTransit01, e.stm_transit01);
    f.Double(Field::StmTransit11, e.stm_transit11);
    f.Double(Field::StmMaxChangeIn, e.stm_max_change_in);
    f.Double(Field::StmMinIntChangeIn, e.stm_min_int_change_in);
    f.Double(Field::StmMaxIntChangeIn, e.stm_max_int_change_in);
    f.Int(Field::IsBdp, e.is_bdp);
    ReadCodes(f, e);
    return e;
}

// Differs from StandardEntry in three ways: the sequences text becomes one single Sequence,
// num_seqs is counted from that text instead of read from its field, and num_bps normally comes
// from the number of bit weights.
SeqEntry SsiEntry(const Schema& schema, const FieldIndices& fields, const Record& record)
{
    const FieldReader f(fields, record);
    SeqEntry e;
    f.Text(Field::Id, e.id);
    f.Short(Field::TargetTime, e.target_time);
    f.Double(Field::LoadTime, e.load_time);
    f.Double(Field::PwmGain, e.pwm_gain);
    f.Double(Field::StmStepThresh, e.stm_step_thresh);
    f.Double(Field::StmMinChangeIn, e.stm_min_change_in);
    f.Text(Field::Comment, e.comment);
    f.Int(Field::IsBdp, e.is_bdp);

    std::string text;
    if (const int i = fields[Field::Sequences]; i >= 0)
    {
        if (schema.Entry(i).GetFieldType() == FieldDescriptor::FieldTypeListString)
        {
            std::vector<CString> items;
            f.List(Field::Sequences, items);
            // List elements are joined by single spaces, not bars, so "1|2" and "3" become "1|2
            // 3", which counts as two pieces below.
            for (std::size_t k = 0; k < items.size(); ++k)
                text += (k ? " " : "") + items[k].str();
        }
        else
            f.Text(Field::Sequences, text);
    }
    // Pieces between '|'; empty ones between neighbouring bars are skipped and
    // the count stops at the first piece that is blank.
    int count = 0;
    // For "1 2||3 4| |5" the pieces are "1 2" (count 1), an empty one that is skipped, "3 4"
    // (count 2) and a blank that ends the loop, so the 5 is not counted. After the last piece
    // `start` is set to size + 1, which ends the loop; size itself is still allowed because a text
    // may end in a bar.
    std::size_t start = 0;
    while (start <= text.size())
    {
        const std::size_t bar = text.find('|', start);
        const std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        start = bar == std::string::npos ? text.size() + 1 : bar + 1;
        if (piece.empty())
            continue;
        if (SequenceUtils::Trimmed(piece, " \t\n").empty())
            break;
        ++count;
    }
    e.num_seqs = static_cast<std::int16_t>(count);
    // The whole text goes in, with its bars and with the pieces left out of the count. One
    // sequence is added even when the text is empty.
    Sequence whole;
    whole.SetSeqString(text);
    e.sequences.push_back(whole);

    // Weights and codes are read before the choice below, which needs the size of bitweights and
    // the is_1_99 flag that ReadCodes sets.
    f.Weights(e.bitweights);
    ReadCodes(f, e);
    if (e.is_1_99)
    {
        // The -1 stays in place when the schema has no num_bps field or the record no value for
        // it, since Short then leaves its target alone.
        e.num_bps = -1;
        f.Short(Field::NumBps, e.num_bps);
    }
    else
        e.num_bps = static_cast<std::int16_t>(e.bitweights.size());
    return e;
}

// The first record whose "id" reads as `id`, or -1.
int FindRecordById(const XmlDB::File& file, const std::string& id)
{
    const int idIndex = file.GetSchema().GetIndexForField("id");
    if (idIndex < 0)
        return -1;
    // A linear search over copies of the records. Records whose id cannot be read are passed over,
    // and of several with the same id the first one wins.
    for (int r = 0; r < file.GetNumRecords(); ++r)
    {
        Record record;
        CString text;
        if (file.GetRecord(r, record) && record.GetValue(idIndex, text) && text.str() == id)
            return r;
    }
    return -1;
}

// Legacy files were written in the Windows-1252 code page; text that is
// already UTF-8 (pure ASCII included) stays as it is.
std::string LegacyText(const std::vector<std::uint8_t>& plain)
{
    return zyn::LegacyBytesToUtf8(
        std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

bool RecordId(const XmlDB::File& file, int index, std::string& id)
{
    const int idIndex = file.GetSchema().GetIndexForField("id");
    const Record* record = file.RecordAt(index);
    CString text;
    // No id field, no record at this index or an id that cannot be read all give false, with `id`
    // untouched, so callers can leave the entry out of the log.
    if (idIndex < 0 || !record || !record->GetValue(idIndex, text))
        return false;
    id = text.str();
    return true;
}
} // namespace

SeqDB& SeqDB::operator=(const SeqDB& other)
{
    if (this != &other)
    {
        entries = other.entries;
        ssi_db = other.ssi_db;
        file = other.file;
    }
    return *this;
}

// With `resetSchema` false the fields stay, so the database is empty but keeps its layout. The
// `ssi_db` and `mirror` settings are kept in both cases.
void SeqDB::Clear(bool resetSchema)
{
    entries.clear();
    if (resetSchema)
        file.SetSchema(Schema());
    file.ClearRecords();
    file.ClearFilters();
    file.ClearSorters();
}

void SeqDB::SetRankFirst(bool flag)
{
    // The flag is set on the entries present now; entries loaded or merged later do not get it
    // from here.
    for (SeqEntry& e : entries)
        e.rank_first = flag;
}

// Adds to what the database already holds, so several files can be loaded one after another. The
// file is read into a local `db` first, and a failure is thrown before `entries` or `file` have
// taken anything from it.
void SeqDB::Load(const std::string& path)
{
    XmlDB::File db;
    if (EndsWith(path, kExtension))
    {
        if (!db.Load(CString(path)))
            throw QVException("Could not load sequence database from XML DB file.");
        // The file name is put before each id to tell apart equal ids of different files: id "7"
        // in set1.seqdbx becomes "set1:7". The id is taken to be the field at index 0. Legacy
        // files get the same prefix inside LoadAsXmlDB.
        const std::string prefix = FileStem(path) + ":";
        CString first;
        for (int i = 0; i < db.GetNumRecords(); ++i)
            if (Record* record = db.RecordAt(i); record->GetValue(0, first))
                record->SetValue(0, CString(prefix + first.str()));
        // Mirrors are made after the prefix is set, so their ids carry it too, as in
        // "set1:7:Meta". Legacy files get no mirrors.
        if (mirror)
            AddMirrorRecords(db);
    }
    else if (!LoadAsXmlDB(path, db))
        throw QVException("Could not load sequence database from binary file.");
    // `db` is local and not used again, so its records may be moved out.
    if (!TakeEntries(db, true))
        throw QVException("Could not convert XML DB file to a sequence database.");
}

// Adds a changed copy of each record: the id gets ":Meta", target time, strobe count and
// subsequence count are doubled, the sequences text is written twice with a comma between, and
// is_sym is set to 1. Fields the schema lacks are left out, and a record without a readable first
// field is copied unchanged.
void SeqDB::AddMirrorRecords(XmlDB::File& db)
{
    // A copy, not a reference, so that the schema passed to AddRecords below does not lie inside
    // the database being changed.
    const Schema schema = db.GetSchema();
    const int count = db.GetNumRecords();
    const int targetTime = schema.GetIndexForField("target_time");
    const int strobes = schema.GetIndexForField("num_strobes");
    const int subseq = schema.GetIndexForField("num_subseq");
    const int sequences = schema.GetIndexForField("sequences");
    const int sym = schema.GetIndexForField("is_sym");
    std::vector<Record> mirrors;
    // The copies are collected here and added in one go after the loop, so the pointers from
    // RecordAt are not used while the record list grows.
    mirrors.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        Record copy = *db.RecordAt(i);
        CString first;
        if (copy.GetValue(0, first))
        {
            copy.SetValue(0, CString(first.str() + ":Meta"));
            double time = 0.0;
            if (targetTime >= 0 && copy.GetValue(targetTime, time))
                copy.SetValue(targetTime, time * 2);
            for (int index : {strobes, subseq})
            {
                int n = 0;
                if (index < 0 || !copy.GetValue(index, n))
                    continue;
                // A count the mirror cannot double is no count of a real
                // sequence: the file is refused rather than the count wrapped.
                const std::int64_t doubled = std::int64_t{n} * 2;
                // The product is made in 64 bits, where it cannot overflow: 1200000000 gives
                // 2400000000, which is above the int limit of 2147483647 and is refused.
                if (doubled > std::numeric_limits<int>::max() || doubled < std::numeric_limits<int>::min())
                    throw QVException(CString::Formatted("Could not mirror sequence database entry \"%s\": its %s "
                                                         "is too large.",
                                                         first.GetString(),
                                                         schema.Entry(index).GetFieldName().c_str()));
                copy.SetValue(index, static_cast<int>(doubled));
            }
            CString text;
            if (sequences >= 0 && copy.GetValue(sequences, text))
                copy.SetValue(sequences, CString(text.str() + "," + text.str()));
            if (sym >= 0)
                copy.SetValue(sym, 1);
        }
        mirrors.push_back(std::move(copy));
    }
    db.AddRecords(mirrors, schema);
}

bool SeqDB::XmlDBToSeqDB(XmlDB::File& other)
{
    // The records are not moved out, so unlike in Load the caller's file is still usable
    // afterwards.
    return TakeEntries(other, false);
}

bool SeqDB::TakeEntries(XmlDB::File& other, bool moveRecords)
{
    // All or nothing, as the record database loads and merges: every entry
    // is made first (before the records can move, all from the same schema),
    // and a record that gives the invalid entry fails the whole before
    // anything is merged. A merge that fails leaves records and entries as
    // they were, so the entries are added only after it.
    const Schema& schema = other.GetSchema();
    // Built once for all records. `schema` refers into `other`, so neither it nor the indices may
    // be used after the merge, which can take the contents of `other`.
    const FieldIndices fields(schema);
    std::vector<SeqEntry> added;
    added.reserve(static_cast<std::size_t>(other.GetNumRecords()));
    for (int i = 0; i < other.GetNumRecords(); ++i)
    {
        const Record& record = *other.RecordAt(i);
        SeqEntry entry = ssi_db ? SsiEntry(schema, fields, record) : StandardEntry(fields, record);
        // The invalid entry serves as the failure mark. Nothing has been merged at this point, so
        // returning leaves `entries` and `file` as they were.
        if (entry == SeqEntry::GetInvalidSeqEntry())
            return false;
        added.push_back(std::move(entry));
    }
    if (!(moveRecords ? file.MergeFile(std::move(other)) : file.MergeFile(other)))
        return false;
    // With no entries yet, the finished vector is taken over whole instead of being moved element
    // by element.
    if (entries.empty())
        entries = std::move(added);
    else
        entries.insert(entries.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return true;
}

SeqEntry SeqDB::XmlDBRecordToSeqEntry(const Schema& schema, const Record& record) const
{
    // The field positions are looked up anew on each call. For many records of one schema,
    // TakeEntries does this once.
    const FieldIndices fields(schema);
    return ssi_db ? SsiEntry(schema, fields, record) : StandardEntry(fields, record);
}

SeqEntry SeqDB::XmlDBRecordToSSISeqEntry(const Schema& schema, const Record& record)
{
    // The temporary FieldIndices lives until the call has returned, which is long enough for the
    // reader inside that refers to it.
    return SsiEntry(schema, FieldIndices(schema), record);
}

bool SeqDB::FillEntry4LampBase(const CString& text, SeqEntry& entry)
{
    // The pieces are appended to the sequences the entry already has. An empty text adds none, and
    // the result is true in that case as well.
    std::vector<std::string> pieces = SequencePieces(text);
    entry.sequences.reserve(entry.sequences.size() + pieces.size());
    for (std::string& piece : pieces)
        entry.sequences.emplace_back(std::move(piece));
    return true;
}

std::vector<CString> SeqDB::PopulateVectorFromSeqStr(const CString& text)
{
    std::vector<CString> pieces;
    for (std::string& piece : SequencePieces(text))
        pieces.emplace_back(std::move(piece));
    return pieces;
}

std::vector<std::string> SeqDB::SequencePieces(const CString& text)
{
    // A list of two or more elements gives its elements; otherwise the one
    // element is split at '|', empty pieces left out.
    if (text.IsEmpty())
        return {};
    const std::vector<CString> items = Record::ListElements(text);
    std::vector<std::string> pieces;
    // From two elements on, each one is kept as it stands, empty ones and ones containing '|'
    // included.
    if (items.size() >= 2)
    {
        pieces.reserve(items.size());
        for (const CString& item : items)
            pieces.push_back(item.str());
        return pieces;
    }
    if (items.empty())
        return pieces;
    const std::string& single = items.front().str();
    std::size_t start = 0;
    // "A||B|" gives "A" and "B": a piece is kept only if it has at least one character. Without a
    // further bar the piece runs to the end of the text, and `start` then lies past it, which ends
    // the loop.
    while (start <= single.size())
    {
        std::size_t bar = single.find('|', start);
        if (bar == std::string::npos)
            bar = single.size();
        if (bar > start)
            pieces.push_back(single.substr(start, bar - start));
        start = bar + 1;
    }
    return pieces;
}

// Runs the tests on the records and builds a new database of the same kind from those that pass;
// this one is not changed. The log gets the symbols, the numbered tests with their symbols
// resolved, and the outcome per entry.
SeqDB SeqDB::Filter(const XmlDB::Filter& filter, const Symbols* symbols, const Handlers* handlers, CString&,
                    std::ostream& log) const
{
    SeqDB result(ssi_db, false);
    Expression expression;
    // The lookup and the expression only serve the log, to show the tests with symbols filled in.
    // The filter run below gets `symbols` and `handlers` directly.
    XmlDB::ExpressionLookup lookup(&file.GetSchema());
    if (symbols)
    {
        lookup.SetSymbolValuePairs(symbols);
        expression.SetSymbolManager(&lookup);
        log << "\n        Symbol Table for filter operations:\n";
        log << "\n        " << std::left << std::setfill(' ') << std::setw(32) << "Symbol name" << std::setw(32)
            << "Symbol value\n";
        log << "\n        " << std::string(64, '-') << "\n";
        for (const auto& [name, value] : *symbols)
            log << "        " << std::setw(32) << name << std::setw(32) << static_cast<CString>(value).str() << "\n";
        // Alignment stays set on a stream, unlike the width, so it is turned back to right for the
        // numbers that follow.
        log << std::setfill(' ') << std::right;
    }

    log << "\n        Filtering the sequence database for entries passing the following tests:\n";
    int k = 1;
    for (const std::string& test : filter.Tests())
    {
        log << "          " << std::right << std::setw(4) << k++ << ". " << test << "\n";
        log << "          " << std::setw(9) << "-> " << expression.ResolveSymbols(CString(test)).str() << "\n";
    }

    XmlDB::Table::RejectionList rejected;
    XmlDB::File filtered = file.Filter(filter, symbols, handlers, rejected);
    // Both indices count from zero. The record index refers to the unfiltered `file`, and the test
    // index gets 1 added to match the numbers of the list logged above.
    for (const auto& [recordIndex, testIndex] : rejected)
    {
        std::string id;
        if (RecordId(file, recordIndex, id))
            log << "        Entry '" << id << "' did not pass test " << (testIndex + 1) << ".\n";
    }
    for (int r = 0; r < filtered.GetNumRecords(); ++r)
    {
        std::string id;
        if (RecordId(filtered, r, id))
            log << "        Entry '" << id << "' passed all tests.\n";
    }
    // Has to come after the loop above, because the records are moved out of `filtered` here.
    result.TakeEntries(filtered, true);
    return result;
}

SeqDB SeqDB::Filter(const std::string& name, const Symbols* symbols, const Handlers* handlers, CString& unused,
                    std::ostream& log) const
{
    XmlDB::Filter filter;
    // An unknown name does not give an empty result: the step is skipped and a copy of the whole
    // database returned. Search then goes on with all entries.
    if (!file.GetFilter(name, filter))
    {
        log << "\n        Filter " << name << " is not recognized. Skipping this filter operation.\n";
        return *this;
    }
    return Filter(filter, symbols, handlers, unused, log);
}

SeqDB SeqDB::Sort(const std::string& name, const Symbols* symbols, const Handlers* handlers) const
{
    XmlDB::Sorter sorter;
    // An unknown sorter likewise gives an unsorted copy, so GetBestDBSequence then picks the last
    // entry in stored order.
    if (entries.empty() || !file.GetSorter(name, sorter))
        return *this;
    return Sort(sorter, symbols, handlers);
}

SeqDB SeqDB::Sort(const XmlDB::Sorter& sorter, const Symbols* symbols, const Handlers* handlers) const
{
    SeqDB result(ssi_db, false);
    if (!entries.empty())
    {
        XmlDB::File sorted = file.Sort(sorter, symbols, handlers);
        result.TakeEntries(sorted, true);
    }
    return result;
}

SeqDB SeqDB::SortByField(const std::string& field, bool descending) const
{
    const std::string a = "a('" + field + "')", b = "b('" + field + "')";
    XmlDB::Sorter sorter;
    // For "rank" ascending the test reads (a('rank') < b('rank')) ? -1 : ((a('rank') == b('rank'))
    // ? 0 : 1), where -1 puts record a first. Descending only turns the first sign round.
    sorter.AddTest("(" + a + (descending ? " > " : " < ") + b + ") ? -1 : ((" + a + " == " + b + ") ? 0 : 1)");
    return Sort(sorter, nullptr, nullptr);
}

SeqEntry SeqDB::GetBestDBSequence(const std::string& sorterName, const Symbols* symbols,
                                  const Handlers* handlers) const
{
    const SeqDB sorted = Sort(sorterName, symbols, handlers);
    // Sorters are expected to put the best entry last, so it is taken from the back. An empty
    // database gives the invalid entry, which callers have to compare against.
    return sorted.entries.empty() ? SeqEntry::GetInvalidSeqEntry() : sorted.entries.back();
}

SeqEntry SeqDB::GetBestSeqEntry(const std::string& sorterName, const Symbols* symbols, const Handlers* handlers,
                                CString&, std::ostream& log) const
{
    if (!entries.empty())
        log << "        Selecting the best entry from those that passed the filter criteria...\n";
    SeqEntry best = GetBestDBSequence(sorterName, symbols, handlers);
    if (!(best == SeqEntry::GetInvalidSeqEntry()))
        log << "        Selected entry '" << best.id << "'.\n";
    return best;
}

SeqEntry SeqDB::Search(const XmlDB::Filter& filter, const std::string& sorterName, const Symbols* symbols,
                       const Handlers* handlers, CString& unused, std::ostream& log) const
{
    // The filtered database is a temporary that ends with this statement; the entry is returned by
    // value and does not depend on it.
    return Filter(filter, symbols, handlers, unused, log).GetBestSeqEntry(sorterName, symbols, handlers, unused, log);
}

SeqEntry SeqDB::Search(const std::string& filterName, const std::string& sorterName, const Symbols* symbols,
                       const Handlers* handlers, CString& unused, std::ostream& log) const
{
    return Filter(filterName, symbols, handlers, unused, log)
        .GetBestSeqEntry(sorterName, symbols, handlers, unused, log);
}

bool SeqDB::DoesSeqEntryExist(const std::string& filterName, const Symbols* symbols, const Handlers* handlers,
                              CString& unused, std::ostream& log) const
{
    // An unknown filter name passes all entries, so the answer is then true for any database that
    // is not empty.
    return Filter(filterName, symbols, handlers, unused, log).GetNumEntries() > 0;
}

void SeqDB::KeepIntersection(const std::set<SeqEntry>& keep)
{
    // Only ids are compared, not whole entries, so the set's own ordering is of no use and each
    // entry is checked against all of `keep`. The index advances only when an entry stays, since
    // erasing moves the next one into its place.
    for (std::size_t i = 0; i < entries.size();)
    {
        // A copy, because the id is still needed for the record search after the entry has been
        // erased.
        const std::string id = entries[i].id;
        const bool found = std::any_of(keep.begin(), keep.end(), [&](const SeqEntry& e) { return e.id == id; });
        if (found)
        {
            ++i;
            continue;
        }
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        // The record is found by id, not by position, as entries that came from mergeStream may
        // have no record. In that case only the entry goes.
        if (const int r = FindRecordById(file, id); r >= 0)
            file.RemoveRecord(r);
    }
}

std::unique_ptr<SeqDB> SeqDB::GetGlobalSeqDB(const CString& folder, const std::vector<std::string>* names,
                                             const CString& extension, CString*)
{
    auto db = std::make_unique<SeqDB>(true, false);
    if (names)
    {
        try
        {
            // The three parts are joined without a separator, so `folder` must end with one. A
            // single file that fails to load gives null for the whole request, while a null
            // `names` gives an empty database.
            for (const std::string& name : *names)
                db->Load(folder.str() + name + extension.str());
        }
        catch (const QVException&)
        {
            return nullptr;
        }
    }
    return db;
}

bool SeqDB::IsSeqDBValid(SeqDB* db, const CString& path)
{
    try
    {
        // The check is a real load: on success the entries and records of the file have been added
        // to `db`. Only QVException counts as invalid; other exceptions pass through.
        db->Load(path.str());
        return true;
    }
    catch (const QVException&)
    {
        return false;
    }
}

bool SeqDB::DoesSeqDBHasMirrorRefreshSupport(SeqDB* db)
{
    const Schema& schema = db->file.GetSchema();
    // Looks at the schema alone, so the answer does not depend on there being any entries.
    return schema.DoesFieldExist("is_1_99") && schema.DoesFieldExist("bps_1_99");
}

std::string SeqDB::SequenceToString4LampBase(Sequence& sequence)
{
    std::string text;
    for (unsigned i = 0; i < sequence.segments.size(); ++i)
    {
        const SequenceData& d = sequence.segments[i];
        const std::string b = zyn::FormatInt(d.BitNum);
        const std::string& type = d.BitType.str();
        const std::string& ex = d.ExType.str();
        const std::string t = SequenceUtils::FormatStream(d.Time);
        // An '&' parts the type in two: the text after it is written for a global, both halves for
        // a forced bit.
        const std::size_t amp = type.find('&');
        std::string word;
        // The first case that fits decides, so the order matters. With bit 3 and time 12, an
        // exact-time "G" gives "G3(12-)", and a non-reset zone gives "3[12]" whatever its type.
        if (ex == "exact_time" && type == "G")
            word = "G" + b + "(" + t + "-)";
        else if (ex == "non_reset_zone")
            word = b + "[" + t + "]";
        else if (type.find("dirty") != std::string::npos)
        {
            // The type itself becomes the word, without bit number or time, after each "dirty" has
            // been cut out of it.
            word = type;
            for (std::size_t at; (at = word.find("dirty")) != std::string::npos;)
                word.erase(at, 5);
        }
        else if (sequence.isGlobal(i))
            word = amp != std::string::npos ? "G" + b + "(" + type.substr(amp + 1) + ")" : "G" + b;
        else if (sequence.isForcedBit(i))
            word = amp != std::string::npos ? b + "(" + type.substr(0, amp) + ")(" + type.substr(amp + 1) + ")"
                                            : b + "(" + type + ")";
        else if (type != "NA")
            word = b + "(" + type + ")";
        else
            word = b;
        text += (i ? " " : "") + word;
    }
    return text;
}

// Legacy files -----------------------------------------------------------------

Schema SeqDB::GetLegacySchema()
{
    using T = FieldDescriptor;
    // The order fixes the record index of each field, from id at 0 to sequences at 12.
    // GetLegacyRecord writes by these numbers, so the two must be changed together.
    const std::pair<const char*, FieldDescriptor::DBTableFieldType> fields[] = {
        {"id", T::FieldTypeString},         {"num_seqs", T::FieldTypeInteger},    {"num_bps", T::FieldTypeInteger},
        {"bitweights", T::FieldTypeString}, {"target_time", T::FieldTypeInteger}, {"load_time", T::FieldTypeDouble},
        {"rank", T::FieldTypeDouble},       {"pig_opts", T::FieldTypeString},     {"comment", T::FieldTypeString},
        {"is_neg_pulse_seq", T::FieldTypeBool}, {"is_smooth_pic_seq", T::FieldTypeBool},
        {"is_nd_seq", T::FieldTypeBool},    {"sequences", T::FieldTypeListString},
    };
    Schema schema;
    for (const auto& [name, type] : fields)
        schema.AddEntry(FieldDescriptor(name, type, 0, true, ""));
    return schema;
}

XmlDB::Filters SeqDB::GetLegacyFilters()
{
    // The null at index 0 lets the lists below number the tests from 1.
    static const char* const T[] = {
        nullptr,
        "bsb_filter_by_rank ? !(rank > bsb_max_rank || rank < bsb_min_rank) : 1",
        "num_seqs == bsb_num_ccs",
        "PassesFilter('BitWeightsFilter', bitweights)",
        "!(target_time > bsb_color_target_time)",
        "load_time >= bsb_full_load_time",
        "PassesFilter('BadSequenceIDFilter', id)",
        "is_nd_seq == bsb_is_nd_color",
        "bsb_smooth_pic_enabled ? is_smooth_pic_seq : 1",
        "PassesFilter('SpokeCompatibilityFilter', bitweights, sequences)",
        "PassesFilter('NdSeqTargetTimeFilter', sequences)",
        "bsb_is_lamp_project ? PassesFilter('LampPulseWaveformFilter', is_neg_pulse_seq, bitweights, sequences) : 1",
        "num_bps == bsb_num_bps",
        "!(num_bps > bsb_max_num_bps)",
    };
    // The lists give the order of the tests too, and the log of Filter counts positions in that
    // order: "test 3" of seq_select_retry_filter is T[12]. That filter differs from
    // seq_select_filter only in asking for an exact num_bps where the other runs BitWeightsFilter.
    const std::pair<const char*, std::vector<int>> filters[] = {
        {"seq_select_filter", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"seq_select_retry_filter", {1, 2, 12, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"bitw_select_filter", {1, 2, 13, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"bp_alloc_filter", {1, 13, 2, 4, 5, 7, 8, 9, 11}},
        {"seq_db_checker_filter", {2, 3, 4}},
        {"seq_db_checker_filter_w_load_time", {2, 3, 4, 5}},
    };
    XmlDB::Filters result;
    for (const auto& [id, tests] : filters)
    {
        XmlDB::Filter filter(id);
        for (int t : tests)
            filter.AddCriterion(T[t]);
        result.Items().push_back(filter);
    }
    return result;
}

XmlDB::Sorters SeqDB::GetLegacySorters()
{
    auto compare = [](const char* field, const char* op) {
        const std::string a = std::string("a('") + field + "')", b = std::string("b('") + field + "')";
        // With "<" a rank of 2 against 5 gives -1, so the higher rank comes later. load_time uses
        // ">" instead, so the shorter load time comes later, in keeping with the best entry being
        // taken from the back.
        return "(" + a + " " + op + " " + b + ") ? -1 : ((" + a + " == " + b + ") ? 0 : 1)";
    };
    XmlDB::Sorter sorter("legacy_sorter");
    // Gives 0 when both records match their waveform or neither does; otherwise the matching one
    // is put later.
    sorter.AddTest("DoesSeqMatchWaveform(a('bitweights'), a('sequences')) == DoesSeqMatchWaveform(b('bitweights'), "
                   "b('sequences')) ? 0 : (DoesSeqMatchWaveform(a('bitweights'), a('sequences')) ? 1 : -1)");
    sorter.AddTest(compare("num_seqs", "<"));
    sorter.AddTest(compare("num_bps", "<"));
    sorter.AddTest(compare("rank", "<"));
    sorter.AddTest(compare("target_time", "<"));
    sorter.AddTest(compare("load_time", ">"));
    sorter.AddTest("CompareListDouble(a('bitweights'), b('bitweights'))");
    sorter.AddTest("CompareSeqs(a('sequences'), b('sequences'))");
    XmlDB::Sorters result;
    result.Items().push_back(sorter);
    return result;
}

CString SeqDB::GetBitwVecString(const std::vector<double>& weights)
{
    std::string text;
    for (std::size_t i = 0; i < weights.size(); ++i)
    {
        if (i)
            text += ' ';
        // Weights 0.5 and 1 give "0.500000 1.000000", separated by white space as
        // FieldReader::Weights expects. Digits beyond the sixth decimal are lost.
        text += zyn::FormatFixed(weights[i], 6);
    }
    return CString(text);
}

std::vector<CString> SeqDB::GetVecSeqStrings(const std::vector<Sequence>& sequences)
{
    std::vector<CString> texts;
    // Each sequence is copied, since SequenceToString4LampBase takes a reference it could change
    // and the vector is const.
    for (Sequence s : sequences)
        texts.emplace_back(SequenceToString4LampBase(s));
    return texts;
}

Record SeqDB::GetLegacyRecord(const std::string& prefix, const SeqEntry& entry)
{
    SeqEntry named = entry;
    named.id = prefix + ":" + entry.id;
    return GetLegacyRecord(named);
}

Record SeqDB::GetLegacyRecord(const SeqEntry& e)
{
    // The size and the indices below follow GetLegacySchema.
    Record r(13);
    r.SetValue(0, CString(e.id));
    r.SetValue(1, int{e.num_seqs});
    r.SetValue(2, int{e.num_bps});
    r.SetValue(3, GetBitwVecString(e.bitweights));
    r.SetValue(4, int{e.target_time});
    r.SetValue(5, e.load_time);
    r.SetValue(6, e.rank);
    r.SetValue(7, CString(e.pig_opts));
    r.SetValue(8, CString(e.comment));
    r.SetValue(9, e.is_neg_pulse_seq);
    r.SetValue(10, e.IsSeqSymmetrical());
    // This slot is is_smooth_pic_seq in the legacy schema; it is filled with the symmetry of the
    // sequence.
    r.SetValue(11, e.IsNDSeq());
    // The list text has no escapes: a sequence text holding a double quote
    // cannot be stored, and the entry would lose its sequences.
    const std::vector<CString> sequences = GetVecSeqStrings(e.sequences);
    // The store fails for the list as a whole, so the texts are gone through again to name the one
    // at fault in the message.
    if (!r.SetValue(12, sequences))
    {
        for (const CString& text : sequences)
            if (!Record::IsListElementStorable(text))
                throw QVException(CString::Formatted("Could not store sequence database entry \"%s\": its sequence "
                                                     "\"%s\" holds a double quote or a line break.",
                                                     e.id.c_str(), text.GetString()));
    }
    return r;
}

// False means only that the file could not be opened. The filters and sorters are added before
// that, so `db` holds them in each case.
bool SeqDB::LoadAsXmlDB(const std::string& path, XmlDB::File& db)
{
    db.Clear();
    const Schema schema = GetLegacySchema();
    const XmlDB::Filters filters = GetLegacyFilters();
    for (const XmlDB::Filter& filter : filters.Items())
        db.AddFilter(filter);
    const XmlDB::Sorters sorters = GetLegacySorters();
    for (const XmlDB::Sorter& sorter : sorters.Items())
        db.AddSorter(sorter);

    // A FIFO under the name is refused like a missing file, not waited on.
    zyn::RegularFileStream in(path);
    if (!in.is_open())
        return false;
    const std::string prefix = FileStem(path);
    std::vector<std::uint8_t> plain;
    // A file that cannot be deciphered loads with no records.
    if (!DecryptStream(in, plain))
        return true;
    db.ClearRecords();
    std::istringstream text(LegacyText(plain));
    // The classic locale makes '.' the decimal point whatever the program's global locale is.
    text.imbue(std::locale::classic());
    SeqEntry entry;
    // Reading stops at the end of the text or at the first entry that cannot be read; the records
    // made until then are kept. A QVException from GetLegacyRecord passes through to the caller.
    while (text >> entry)
        db.AddRecord(GetLegacyRecord(prefix, entry), schema);
    return true;
}

void SeqDB::InsertRecordsToXMLDBFile()
{
    const Schema schema = GetLegacySchema();
    // Makes a record for each entry without looking whether `file` already has one, so it is meant
    // for entries that came in through mergeStream, and for one call.
    for (const SeqEntry& e : entries)
        file.AddRecord(GetLegacyRecord(e), schema);
}

// A null `numSeqs` takes entries of any count and a null `prefix` leaves the ids as read. Only
// `entries` grows, not `file`, and a stream that cannot be deciphered adds nothing and raises no
// error.
void SeqDB::MergeEntries(std::istream& in, const short* numSeqs, const std::string* prefix)
{
    std::vector<std::uint8_t> plain;
    if (!DecryptStream(in, plain))
        return;
    std::istringstream text(LegacyText(plain));
    text.imbue(std::locale::classic());
    SeqEntry entry;
    while (text >> entry)
    {
        if (numSeqs && entry.num_seqs != *numSeqs)
            continue;
        // The prefix goes into a copy, as `entry` itself is the object the next read fills.
        SeqEntry added = entry;
        if (prefix)
            added.id = *prefix + ":" + entry.id;
        entries.push_back(std::move(added));
    }
}

void SeqDB::mergeStream(std::istream& in)
{
    MergeEntries(in, nullptr, nullptr);
}

void SeqDB::mergeStream(std::istream& in, const std::string& prefix)
{
    MergeEntries(in, nullptr, &prefix);
}

void SeqDB::mergeStream(short numSeqs, std::istream& in)
{
    MergeEntries(in, &numSeqs, nullptr);
}

void SeqDB::mergeStream(short numSeqs, std::istream& in, const std::string& prefix)
{
    MergeEntries(in, &numSeqs, &prefix);
}

bool DoesDBhaveAnySubSeqsWithAllBPsBelowThreshold(const SeqDB& db, double threshold, int numSeqs)
{
    return std::any_of(db.entries.begin(), db.entries.end(), [&](const SeqEntry& e) {
        // A `numSeqs` of -1 stands for entries of any count.
        return (numSeqs == -1 || e.num_seqs == numSeqs) && DoAnySubSeqsHaveAllBPsBelowThreshold(e, threshold);
    });
}

bool DoesDBhaveAnySubSeqsEndingWithGlobals(const SeqDB& db)
{
    for (const SeqEntry& e : db.entries)
        for (const Sequence& s : e.sequences)
            if (s.SeqEndsWithGlobal())
                return true;
    return false;
}

double GetWorstNumDispBPsPerColorForFrame(const SeqDB& db)
{
    // 26 is the lowest possible result, also for an empty database: an entry with 5 bps and 4 seqs
    // makes 20 and leaves it at 26, one with 10 and 3 raises it to 30.
    double worst = 26.0;
    for (const SeqEntry& e : db.entries)
        worst = std::max(worst, double(e.num_bps) * double(e.num_seqs));
    return worst;
}
