/*
 * Drives the sequence database through files and streams that the tests themselves produce: record
 * databases written with the record classes, enciphered legacy text, and kept fuzz inputs. The
 * fixture puts them in a temporary directory, loads them through SeqDB, and the tests compare the
 * loaded entries with the records held beside them. Those two lists must stay in step after
 * loading, filtering, sorting and intersecting, which is why ids are read from both sides. The
 * legacy paths need the cipher phrase that the fixture's constructor sets before a test body runs.
 * The last tests build on saving a loaded database and loading it again.
 */
#include "RecordsTestSupport.h"

#include "persist/streams/CipherContext.h"
#include "platform/QVException.h"
#include "records/SeqDB.h"
#include "support/FifoWait.h"
#include "support/FuzzReplay.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include "../../fuzz/targets/FuzzDatabaseFile.h"

#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

using namespace XmlDB;
using zyn::test::MakeSchema;
using zyn::test::Texts;
using FD = FieldDescriptor;

namespace
{
// The field layout of the sequence databases the tools write.
Schema StandardSchema(bool listSequences = false)
{
    // The order is part of the contract: StandardRecord fills its values by index, so 0 must stay
    // the id, 9 the sequences, 15 the strobe count and 16 the last field. A field inserted in the
    // middle shifts the values behind it, and the tests that look at Texts(r)[9] or [15] would
    // read the wrong column.
    return MakeSchema({{"id", FD::FieldTypeString},
                       {"num_seqs"},
                       {"num_bps"},
                       {"bitweights", FD::FieldTypeString},
                       {"target_time"},
                       {"load_time", FD::FieldTypeDouble},
                       {"rank", FD::FieldTypeDouble},
                       {"comment", FD::FieldTypeString},
                       {"is_neg_pulse_seq", FD::FieldTypeBool},
                       {"sequences", listSequences ? FD::FieldTypeListString : FD::FieldTypeString},
                       {"pwm_gain", FD::FieldTypeDouble},
                       {"is_bdp"},
                       {"cmt_bad_codes", FD::FieldTypeListString},
                       {"bps_1_99", FD::FieldTypeString},
                       {"is_1_99", FD::FieldTypeBool},
                       {"num_strobes"},
                       {"is_sym"}});
}

// Holds the values that differ between test records; StandardRecord supplies constants for the
// remaining fields.
struct Row
{
    const char* id;
    int numSeqs;
    int numBps;
    const char* weights;
    int targetTime;
    double loadTime;
    double rank;
    // May be one text cut at '|', or a quoted list such as "1", "0 7[2]"; the loader accepts both.
    const char* sequences;
    // Defaults to false so that a row can leave it out; SsiRecordForm sets it to make num_bps come
    // from the record.
    bool is199 = false;
};

Record StandardRecord(const Row& r)
{
    // Seventeen slots, one for each field of StandardSchema; the two numbers have to change
    // together.
    Record rec(17);
    rec.SetValue(0, CString(r.id));
    rec.SetValue(1, r.numSeqs);
    rec.SetValue(2, r.numBps);
    rec.SetValue(3, CString(r.weights));
    rec.SetValue(4, r.targetTime);
    rec.SetValue(5, r.loadTime);
    rec.SetValue(6, r.rank);
    rec.SetValue(7, CString("c"));
    rec.SetValue(8, false);
    // Stored as a plain string here. With the list schema the field has another type, so the
    // caller has to overwrite index 9 with a vector, as WriteDb and SsiRecordForm do.
    rec.SetValue(9, CString(r.sequences));
    rec.SetValue(10, 0.5);
    rec.SetValue(11, 1);
    rec.SetValue(12, std::vector<CString>{"x1", "x2"});
    // The field is a string although the entry keeps a number: "7" here is expected back as the
    // integer 7.
    rec.SetValue(13, CString("7"));
    rec.SetValue(14, r.is199);
    // With a mirroring database the copy of this record shows 6 strobes.
    rec.SetValue(15, 3);
    rec.SetValue(16, 0);
    return rec;
}

// Gives the ids in entry order, so a comparison checks both membership and sorting.
std::vector<std::string> Ids(const SeqDB& db)
{
    std::vector<std::string> ids;
    for (const SeqEntry& e : db.entries)
        ids.push_back(e.id);
    return ids;
}

// Reads the ids from the record side of the database, in record order. Compared with Ids, it shows
// whether entries and records still match one to one. It relies on the id being field 0 of the
// schema, which holds for the standard, legacy and small test schemas.
std::vector<std::string> RecordIds(const SeqDB& db)
{
    std::vector<std::string> ids;
    for (int i = 0; i < db.file.GetNumRecords(); ++i)
    {
        Record r;
        db.file.GetRecord(i, r);
        CString id;
        r.GetValue(0, id);
        ids.push_back(id.str());
    }
    return ids;
}

// The test framework builds a new fixture for each test, so files and profile settings made by one
// test are not carried into the next.
class SeqDBTest : public ::testing::Test
{
protected:
    SeqDBTest()
    {
        // Runs after the members are constructed, so the temporary profile already exists, and
        // before any test enciphers text. Writing and reading a legacy file within a test
        // therefore happen under the same phrase.
        settings.profile().WriteProfileString("Archive", "CipherPhrase", "sequences under test, nobody's secret");
    }

    std::string PathOf(const std::string& name) const { return (dir / name).string(); }

    // Writes a ".seqdbx" file with our own record database.
    std::string WriteDb(const std::string& name, const std::vector<Row>& rows, bool listSequences = false)
    {
        File f;
        const Schema schema = StandardSchema(listSequences);
        f.SetSchema(schema);
        for (const Row& r : rows)
        {
            Record rec = StandardRecord(r);
            // Turns the row's text into the first list element and adds "3" as a second. Row b
            // becomes {"0 1|2 G1(12.5-)", "3"}, which shows how list elements are joined in the
            // SSI form.
            if (listSequences)
                rec.SetValue(9, std::vector<CString>{r.sequences, "3"});
            // The EXPECT form is used because the ASSERT macros return without a value and cannot
            // stand in a function that returns a string.
            EXPECT_TRUE(f.AddRecord(rec));
        }
        // The limit bsb_max_rank is not a field, so it has to come from the symbol table given to
        // the filter. With 2.5, row a (rank 2, one sequence) passes both tests, b fails the second
        // with its two sequences, and c fails the first with rank 3.
        Filter byRank("low_rank");
        byRank.AddCriterion("rank <= bsb_max_rank");
        byRank.AddCriterion("num_seqs == 1");
        f.AddFilter(byRank);
        // A result of -1 places a before b, so the larger rank comes first: the rows end up as c
        // (3), a (2), b (1).
        Sorter byRankDown("rank_down");
        byRankDown.AddTest("(a('rank') > b('rank')) ? -1 : ((a('rank') == b('rank')) ? 0 : 1)");
        f.AddSorter(byRankDown);
        const std::string path = PathOf(name);
        EXPECT_TRUE(f.Save(CString(path)));
        return path;
    }

    // Writes an enciphered legacy file holding `text`.
    std::string WriteLegacy(const std::string& name, const std::string& text)
    {
        // The transform works in place on a byte buffer, so the text is copied first and the
        // caller's string stays readable.
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        CipherTransformAll(true, bytes.data(), bytes.size());
        const std::string path = PathOf(name);
        // Binary mode keeps enciphered bytes that happen to equal line ends unchanged. The stream
        // is closed when the function returns, so the file is complete before a test loads it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Does the same as WriteLegacy but keeps the bytes in memory, for the mergeStream calls that
    // take a stream instead of a path.
    static std::istringstream Enciphered(const std::string& text)
    {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        CipherTransformAll(true, bytes.data(), bytes.size());
        return std::istringstream(std::string(bytes.begin(), bytes.end()));
    }

    // A kept input of the sequence database fuzz target, written as that
    // target writes it: XML as a database file, anything else as a legacy
    // file.
    std::string WriteKept(const char* name, const std::string& file)
    {
        const std::string input = zyn::test::ReadFuzzCrashInput("sequence_db", name);
        // The content decides how the input is written, while Load decides by the extension how it
        // is read. The caller must therefore pass a name that fits the input: ".seqdbx" for XML,
        // ".seqdb" for legacy text.
        if (input.starts_with('<'))
        {
            zyn::fuzz::WriteDatabaseFile(PathOf(file), input);
            return PathOf(file);
        }
        return WriteLegacy(file, input);
    }

    // A ".seqdbx" file whose first record converts and whose second gives
    // the invalid entry (nothing but defaults), in a schema of its own.
    std::string WriteWithAnInvalidEntry(const std::string& name)
    {
        File f;
        // Three fields suffice: fields missing from a schema leave the entry's defaults in place.
        f.SetSchema(MakeSchema({{"id", FD::FieldTypeString}, {"num_seqs"}, {"bps_1_99", FD::FieldTypeString}}));
        f.AddRecord(zyn::test::MakeRecord({Value("x"), Value(1), Value("-1")}));
        // The id "y" does not make this entry distinct, because entries compare equal whatever
        // their ids are. Beyond the id, the sequence count of 0 instead of 1 is what separates it
        // from the record above, which converts.
        f.AddRecord(zyn::test::MakeRecord({Value("y"), Value(0), Value("-1")}));
        EXPECT_TRUE(f.Save(CString(PathOf(name))));
        return PathOf(name);
    }

    // Saves the loaded database as ".seqdbx" and loads it again.
    SeqDB SavedAndReloaded(const SeqDB& db)
    {
        EXPECT_TRUE(db.file.Save(CString(PathOf("again.seqdbx"))));
        // Keeps the SSI setting so that the sequences are read back in the same form, and turns
        // mirroring off so that the number of entries does not grow. The new file name becomes a
        // further prefix: "kept:x" comes back as "again:kept:x".
        SeqDB again(db.IsSsiDB(), false);
        again.Load(PathOf("again.seqdbx"));
        return again;
    }

    // The ranks 2, 1, 3 are in neither rising nor falling order, so both sort directions visibly
    // move entries. Row c announces one sequence but its list holds two, and loading is expected
    // to give both.
    const std::vector<Row> rows = {
        {"a", 1, 2, "8 4", 10, 1.5, 2.0, "0 G1(gc)"},
        {"b", 2, 3, "8 4 2", 12, 2.5, 1.0, "0 1|2 G1(12.5-)"},
        {"c", 1, 2, "8 1", 14, 3.5, 3.0, "\"1\", \"0 7[2]\""},
    };

    zyn::test::TempDir dir;
    zyn::test::TempProfile settings;
};

// Builds the plain text of one legacy entry by printing a real SeqEntry, so the tests follow the
// printer's format. The results can be joined to make a file of several entries.
std::string LegacyText(const char* id, int numSeqs, const char* comment = "")
{
    SeqEntry e;
    e.id = id;
    e.num_seqs = static_cast<std::int16_t>(numSeqs);
    e.num_bps = 2;
    e.target_time = 10;
    e.load_time = 2.5;
    // Two weights, in agreement with num_bps above.
    e.bitweights = {8, 3};
    // Even positions get "0 1" and odd ones "G1(gc) 0", so a count of 2 gives one text of each
    // kind.
    for (int i = 0; i < numSeqs; ++i)
        e.sequences.emplace_back(i % 2 ? "G1(gc) 0" : "0 1");
    e.rank = 1.5;
    e.comment = comment;
    std::ostringstream out;
    // The newline ends the entry, so that the next one can follow directly.
    out << e << "\n";
    return out.str();
}
} // namespace

TEST_F(SeqDBTest, LoadsWithTheFilePrefixAndTheMirrorCopies)
{
    // Backslashes are ordinary characters in a POSIX file name, so this is one file inside the
    // temporary directory. The expected prefix "set1" shows that the loader still cuts the name at
    // the last backslash and drops the extension.
    const std::string path = WriteDb("C:\\data\\set1.seqdbx", rows);
    // The first argument selects the SSI form, the second asks for mirror copies.
    SeqDB db(false, true);
    db.Load(path);
    // The copies follow behind the whole group of originals, so with three rows the copy of entry
    // i stands at i + 3.
    EXPECT_EQ(Ids(db), (std::vector<std::string>{"set1:a", "set1:b", "set1:c", "set1:a:Meta", "set1:b:Meta",
                                                 "set1:c:Meta"}));
    EXPECT_EQ(RecordIds(db), Ids(db));

    const SeqEntry& a = db.entries[0];
    EXPECT_EQ(a.num_seqs, 1);
    EXPECT_EQ(a.num_bps, 2);
    EXPECT_EQ(a.bitweights, (std::vector<double>{8, 4}));
    EXPECT_EQ(a.target_time, 10);
    EXPECT_EQ(a.load_time, 1.5);
    EXPECT_EQ(a.rank, 2.0);
    EXPECT_EQ(a.comment, "c");
    EXPECT_EQ(a.pwm_gain, 0.5);
    EXPECT_EQ(a.stm_step_thresh, -1.0); // not in the schema: the default
    EXPECT_EQ(a.is_bdp, 1);
    EXPECT_EQ(a.cmt_bad_codes, (std::vector<CString>{"x1", "x2"}));
    // Converted from the text "7" that the record holds.
    EXPECT_EQ(a.bps_1_99, 7);
    EXPECT_EQ(a.last_bitseg_len, -1);
    ASSERT_EQ(a.sequences.size(), 1u);
    EXPECT_EQ(a.sequences[0].GetBitSegments(), "0 G1(gc)");
    // Sequence texts cut at '|', or given as a list.
    ASSERT_EQ(db.entries[1].sequences.size(), 2u);
    // The text "0 1|2 G1(12.5-)" is cut at the bar into "0 1" and "2 G1(12.5-)".
    EXPECT_EQ(db.entries[1].sequences[1].GetBitSegments(), "2 G1(12.5-)");
    ASSERT_EQ(db.entries[2].sequences.size(), 2u);
    EXPECT_EQ(db.entries[2].sequences[1].GetBitSegments(), "0 7[2]");

    // The mirror doubles the times and counts and repeats the sequences.
    const SeqEntry& meta = db.entries[3];
    EXPECT_EQ(meta.target_time, 20);
    Record r;
    ASSERT_TRUE(db.file.GetRecord(3, r));
    // Record 3 is the copy of record 0, so its values are the originals changed: the sequence text
    // appears twice, 3 strobes become 6, and the 0 in is_sym becomes 1.
    EXPECT_EQ(Texts(r)[9], "0 G1(gc),0 G1(gc)");
    EXPECT_EQ(Texts(r)[15], "6");
    EXPECT_EQ(Texts(r)[16], "1");
    EXPECT_TRUE(SeqDB::DoesSeqDBHasMirrorRefreshSupport(&db));

    // A database built without arguments makes no mirror copies, so the same file gives three
    // entries.
    SeqDB plain;
    plain.Load(path);
    EXPECT_EQ(Ids(plain), (std::vector<std::string>{"set1:a", "set1:b", "set1:c"}));
}

// The mirror doubles the strobe count; a count that cannot be doubled in an
// int refuses the file with its reason, and the database keeps what it had.
TEST_F(SeqDBTest, MirrorRefusesACountItCannotDouble)
{
    struct Case
    {
        int strobes;
        bool loads;
    };
    // The cases sit on both edges of a 32-bit int. Doubling 2^30 gives 2^31, one too many, while
    // 2^30 - 1 gives 2147483646 and fits. On the negative side -2^30 doubles to exactly -2^31, the
    // lowest value, and one less falls outside.
    for (const Case& c : {Case{1 << 30, false}, Case{-(1 << 30), true}, Case{-(1 << 30) - 1, false},
                          Case{(1 << 30) - 1, true}, Case{2147483647, false}})
    {
        SCOPED_TRACE(c.strobes);
        File f;
        f.SetSchema(StandardSchema());
        Record record = StandardRecord(rows[0]);
        record.SetValue(15, c.strobes);
        ASSERT_TRUE(f.AddRecord(record));
        ASSERT_TRUE(f.Save(CString(PathOf("strobes.seqdbx"))));

        SeqDB db(false, true);
        // Fills the database first, so that after a refusal there is something to compare:
        // "set1:b" and its copy must still be there, with nothing from the refused file.
        db.Load(WriteDb("set1.seqdbx", {rows[1]}));
        try
        {
            db.Load(PathOf("strobes.seqdbx"));
            // Reached when Load did not throw, so the case has to be one that loads.
            EXPECT_TRUE(c.loads);
        }
        catch (const QVException& e)
        {
            EXPECT_FALSE(c.loads);
            EXPECT_EQ(e.GetMessage().str(),
                      "Could not mirror sequence database entry \"strobes:a\": its num_strobes is too large.");
            EXPECT_EQ(Ids(db), (std::vector<std::string>{"set1:b", "set1:b:Meta"}));
        }
    }
}

TEST_F(SeqDBTest, LoadFailuresThrowTheirMessages)
{
    // Turns a failed load into its text so that it can be compared in one line. The database is
    // taken by reference: the failures pile up on the same object, and the checks for zero entries
    // cover what came before them.
    auto messageOf = [](SeqDB& db, const std::string& path) {
        try
        {
            db.Load(path);
        }
        catch (const QVException& e)
        {
            return e.GetMessage().str();
        }
        return std::string("no exception");
    };
    SeqDB db;
    // The extension alone picks the reader, and with it the message, even when the file does not
    // exist.
    EXPECT_EQ(messageOf(db, PathOf("missing.seqdbx")), "Could not load sequence database from XML DB file.");
    EXPECT_EQ(messageOf(db, PathOf("missing.seqdb")), "Could not load sequence database from binary file.");
    EXPECT_EQ(db.GetNumEntries(), 0);
    // A FIFO under the name, of either kind, is refused like a missing file,
    // never waited on; so is the record database read directly.
    for (const char* name : {"fifo.seqdbx", "fifo.seqdb"})
    {
        SCOPED_TRACE(name);
        const std::string fifo = PathOf(name);
        // Opening a FIFO for reading normally blocks until a writer opens it, and no writer comes
        // here. The loads therefore run under a time limit, so that a regression fails the test
        // instead of hanging it.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The name is compared as a std::string because comparing two char pointers would test
        // addresses, not text.
        EXPECT_EQ(zyn::test::WithinSecondsOf(fifo, [&] { return messageOf(db, fifo); }),
                  name == std::string("fifo.seqdbx") ? "Could not load sequence database from XML DB file."
                                                     : "Could not load sequence database from binary file.");
        XmlDB::File records;
        // The record database reports the refusal by returning false, where SeqDB::Load throws.
        EXPECT_FALSE(zyn::test::WithinSecondsOf(fifo, [&] { return records.Load(CString(fifo)); }));
    }
    EXPECT_EQ(db.GetNumEntries(), 0);

    // A record whose entry holds nothing but defaults cannot be told from
    // the invalid entry; the load fails as a whole.
    EXPECT_EQ(messageOf(db, WriteWithAnInvalidEntry("empty.seqdbx")),
              "Could not convert XML DB file to a sequence database.");
    // The first record of that file converts, yet it is not kept: neither entries nor records may
    // remain.
    EXPECT_EQ(db.GetNumEntries(), 0);
    EXPECT_EQ(db.file.GetNumRecords(), 0);

    // Only the lower-case extension is a record database: this one is read
    // as a legacy file, whose deciphered bytes hold no entry.
    const std::string upper = WriteDb("set1.SEQDBX", rows);
    SeqDB legacy;
    legacy.Load(upper);
    EXPECT_EQ(legacy.GetNumEntries(), 0);
    // These are the counts of the built-in legacy filters and sorters. The file itself was written
    // with one filter, so six shows that its contents were not read as a record database.
    EXPECT_EQ(legacy.file.GetNumFilters(), 6);
    EXPECT_EQ(legacy.file.GetNumSorters(), 1);
    // Having no entries does not make a database invalid; the answer also depends on the path, and
    // for a file that was not loaded it is false.
    EXPECT_TRUE(SeqDB::IsSeqDBValid(&legacy, CString(upper)));
    EXPECT_FALSE(SeqDB::IsSeqDBValid(&legacy, CString(PathOf("nothing.seqdbx"))));
}

// A load that failed part-way left the records of the whole file merged
// and the entries before the failing record appended (with the file's
// schema merged into the database's). Every failure now leaves the
// database as it was, as the record database's own load does.
TEST_F(SeqDBTest, AFailedLoadLeavesTheDatabaseAsItWas)
{
    SeqDB db;
    db.Load(WriteDb("set1.seqdbx", rows));
    // A snapshot of the parts a load can change: entries, records, schema, filters and sorters.
    // Each failing path is checked against it.
    const auto ids = Ids(db);
    const auto recordIds = RecordIds(db);
    const auto fields = zyn::test::FieldNames(db.file.GetSchema());
    const int filters = db.file.GetNumFilters();
    const int sorters = db.file.GetNumSorters();
    ASSERT_EQ(ids.size(), 3u);

    const std::string badEntry = WriteWithAnInvalidEntry("bad.seqdbx");
    // The paths fail at different stages. The first file can be read but one of its records does
    // not convert, and the other two cannot be opened, one for each reader.
    for (const std::string& path : {badEntry, PathOf("missing.seqdbx"), PathOf("missing.seqdb")})
    {
        SCOPED_TRACE(path);
        EXPECT_THROW(db.Load(path), QVException);
        EXPECT_FALSE(SeqDB::IsSeqDBValid(&db, CString(path)));
        EXPECT_EQ(Ids(db), ids);
        EXPECT_EQ(RecordIds(db), recordIds);
        EXPECT_EQ(zyn::test::FieldNames(db.file.GetSchema()), fields);
        EXPECT_EQ(db.file.GetNumFilters(), filters);
        EXPECT_EQ(db.file.GetNumSorters(), sorters);
    }

    // The same for a record database merged in directly.
    File records;
    ASSERT_TRUE(records.Load(CString(badEntry)));
    // This call reports failure by its result instead of an exception. The source must keep both
    // of its records, so a caller can still use it afterwards.
    EXPECT_FALSE(db.XmlDBToSeqDB(records));
    EXPECT_EQ(Ids(db), ids);
    EXPECT_EQ(RecordIds(db), recordIds);
    EXPECT_EQ(records.GetNumRecords(), 2) << "the other database is not taken from";
}

TEST_F(SeqDBTest, SsiRecordForm)
{
    Schema schema = StandardSchema(true);
    struct Case
    {
        std::vector<CString> sequences;
        int numSeqs;
        std::string text;
    };
    // The record says one sequence in each case, but the entry's count is drawn from the text, and
    // an empty list gives 0. List elements are joined with a blank: "0 1 | 2" and "3" become "0 1
    // | 2 3".
    const Case cases[] = {
        {{"0 1 | 2", "3"}, 2, "0 1 | 2 3"},
        {{"a||b| |c"}, 2, "a||b| |c"},
        {{"|x|"}, 1, "|x|"},
        {{}, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Record rec = StandardRecord(rows[0]);
        rec.SetValue(9, c.sequences);
        const SeqEntry e = SeqDB::XmlDBRecordToSSISeqEntry(schema, rec);
        EXPECT_EQ(e.num_seqs, c.numSeqs);
        // The SSI form keeps the joined text in a single sequence object, even when that text is
        // empty, and does not parse it into segments.
        ASSERT_EQ(e.sequences.size(), 1u);
        EXPECT_EQ(e.sequences[0].GetSeqString(), c.text);
        EXPECT_EQ(e.sequences[0].GetNumBitSegments(), 0);
        EXPECT_EQ(e.num_bps, 2); // the number of weights
        EXPECT_EQ(e.rank, 0.0); // not read in this form
    }
    // With is_1_99 set, the record's own num_bps is taken: 9, although "1 2 3" holds three
    // weights.
    Record rec = StandardRecord({"z", 1, 9, "1 2 3", 1, 1.0, 1.0, "0", true});
    EXPECT_EQ(SeqDB::XmlDBRecordToSSISeqEntry(schema, rec).num_bps, 9);

    // Loading through the database object uses its form.
    const std::string path = WriteDb("ssi.seqdbx", rows, true);
    SeqDB db(true, false);
    db.Load(path);
    ASSERT_EQ(db.GetNumEntries(), 3);
    EXPECT_EQ(db.entries[1].num_seqs, 2);
    // Row b's text and the added "3" joined. The single bar in it gives the count of 2 checked
    // above.
    EXPECT_EQ(db.entries[1].sequences[0].GetSeqString(), "0 1|2 G1(12.5-) 3");
}

TEST_F(SeqDBTest, FilterWritesTheLogAndKeepsThePassingEntries)
{
    SeqDB db;
    db.Load(WriteDb("set1.seqdbx", rows));
    const SeqDB::Symbols symbols = {{"bsb_max_rank", Value(2.5)}, {"bsb_name", Value("n")}};
    CString unused;
    std::ostringstream log;
    // The result is a new database; db keeps its three entries, which the later calls in this test
    // rely on.
    const SeqDB kept = db.Filter("low_rank", &symbols, nullptr, unused, log);
    EXPECT_EQ(Ids(kept), (std::vector<std::string>{"set1:a"}));
    EXPECT_EQ(RecordIds(kept), Ids(kept));
    const std::string pad19(19, ' ');
    // The log is compared in full, so spacing matters. Symbols are replaced by their values in the
    // "->" lines while field names stay. Entry b passes the rank test with 1 and stops at test 2,
    // c stops at test 1 with 3, and entries that fail are reported before those that pass.
    EXPECT_EQ(log.str(), "\n        Symbol Table for filter operations:\n"
                         "\n        Symbol name                     Symbol value\n" + pad19 +
                             "\n        " + std::string(64, '-') + "\n"
                             "        bsb_max_rank                    2.500000                        \n"
                             "        bsb_name                        n                               \n"
                             "\n        Filtering the sequence database for entries passing the following tests:\n"
                             "             1. rank <= bsb_max_rank\n"
                             "                -> rank <= 2.500000 \n"
                             "             2. num_seqs == 1\n"
                             "                -> num_seqs == 1 \n"
                             "        Entry 'set1:b' did not pass test 2.\n"
                             "        Entry 'set1:c' did not pass test 1.\n"
                             "        Entry 'set1:a' passed all tests.\n");

    std::ostringstream skipped;
    // An unknown filter name is not an error: a line goes to the log and the entries come back
    // unfiltered.
    const SeqDB all = db.Filter("no_such", &symbols, nullptr, unused, skipped);
    EXPECT_EQ(skipped.str(), "\n        Filter no_such is not recognized. Skipping this filter operation.\n");
    EXPECT_EQ(all.GetNumEntries(), 3);

    // Listing the tests is not protected: an unknown name stops the filter.
    std::ostringstream ignored;
    Filter unknown("u");
    // The name zzz is neither a field nor a symbol. What is thrown is a CString, not a
    // QVException, and its text differs between a given symbol table and a null one.
    unknown.AddCriterion("zzz > 1");
    try
    {
        (void)db.Filter(unknown, &symbols, nullptr, unused, ignored);
        FAIL() << "no exception";
    }
    catch (const CString& e)
    {
        EXPECT_EQ(e.str(), "Expression uses undefined symbol 'zzz'.");
    }
    try
    {
        (void)db.Filter(unknown, nullptr, nullptr, unused, ignored);
        FAIL() << "no exception";
    }
    catch (const CString& e)
    {
        EXPECT_EQ(e.str(), "Can't find: zzz");
    }
    // True because entry a passes both tests of the filter.
    EXPECT_TRUE(db.DoesSeqEntryExist("low_rank", &symbols, nullptr, unused, ignored));
}

TEST_F(SeqDBTest, SortingAndTheBestEntry)
{
    SeqDB db;
    db.Load(WriteDb("set1.seqdbx", rows));
    // The second argument asks for falling order; false gives the ranks 1, 2, 3.
    EXPECT_EQ(Ids(db.SortByField("rank", false)), (std::vector<std::string>{"set1:b", "set1:a", "set1:c"}));
    const SeqDB down = db.SortByField("rank", true);
    EXPECT_EQ(Ids(down), (std::vector<std::string>{"set1:c", "set1:a", "set1:b"}));
    EXPECT_EQ(RecordIds(down), Ids(down));

    CString unused;
    std::ostringstream log;
    // The entries are sorted and the last one is taken, so a sorter has to put the preferred entry
    // at the end.
    const SeqEntry best = db.GetBestSeqEntry("rank_down", nullptr, nullptr, unused, log);
    EXPECT_EQ(best.id, "set1:b"); // the smallest rank is last
    EXPECT_EQ(log.str(), "        Selecting the best entry from those that passed the filter criteria...\n"
                         "        Selected entry 'set1:b'.\n");

    // An unknown sorter leaves the order; the best is then the last entry.
    EXPECT_EQ(db.Sort("no_such", nullptr, nullptr).entries.size(), 3u);

    const SeqDB::Symbols symbols = {{"bsb_max_rank", Value(2.5)}};
    std::ostringstream searchLog;
    // Filtering comes before the choice of the best. Entry b would win on the sorter alone, but it
    // fails the filter, and a is what remains.
    EXPECT_EQ(db.Search("low_rank", "rank_down", &symbols, nullptr, unused, searchLog).id, "set1:a");
    EXPECT_NE(searchLog.str().find("Selected entry 'set1:a'."), std::string::npos);

    SeqDB empty;
    std::ostringstream quiet;
    // With nothing to choose from, the invalid entry is returned and the log stays empty.
    EXPECT_TRUE(empty.GetBestSeqEntry("rank_down", nullptr, nullptr, unused, quiet) ==
                SeqEntry::GetInvalidSeqEntry());
    EXPECT_EQ(quiet.str(), "");
}

TEST_F(SeqDBTest, IntersectionRemovesEntriesAndTheirRecords)
{
    SeqDB db;
    db.Load(WriteDb("set1.seqdbx", rows));
    SeqEntry keep;
    // The id must include the file prefix, since that is how the loaded entries are named.
    keep.id = "set1:b";
    keep.rank = 99; // only the id is compared
    db.KeepIntersection({keep});
    EXPECT_EQ(Ids(db), (std::vector<std::string>{"set1:b"}));
    EXPECT_EQ(RecordIds(db), Ids(db));
    // An empty list has nothing in common with the database, so it removes what is left along with
    // its record.
    db.KeepIntersection({});
    EXPECT_EQ(db.GetNumEntries(), 0);
    EXPECT_EQ(db.file.GetNumRecords(), 0);
}

TEST_F(SeqDBTest, GlobalDatabaseFromSeveralFiles)
{
    WriteDb("one.seqdbx", rows);
    // The second file stores its sequences as a list and the first as strings; both load into the
    // same database.
    WriteDb("two.seqdbx", {rows[0]}, true);
    const CString folder((dir.path().string() + "/").c_str());
    const std::vector<std::string> names = {"one", "two"};
    const auto db = SeqDB::GetGlobalSeqDB(folder, &names, ".seqdbx", nullptr);
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->IsSsiDB());
    // The entries follow the order of the names passed in, each prefixed with its own file name.
    EXPECT_EQ(Ids(*db), (std::vector<std::string>{"one:a", "one:b", "one:c", "two:a"}));
    const std::vector<std::string> missing = {"one", "three"};
    // One file that cannot be loaded makes the whole result null, even though "one" exists.
    EXPECT_FALSE(SeqDB::GetGlobalSeqDB(folder, &missing, ".seqdbx", nullptr));
    // Without a list of names a database is still returned; its contents are not checked here.
    ASSERT_TRUE(SeqDB::GetGlobalSeqDB(folder, nullptr, ".seqdbx", nullptr));
}

TEST_F(SeqDBTest, LegacyFileLoadsUpToADamagedEntry)
{
    // The third entry cannot be read. Reading stops there without an exception: the two entries
    // before it are kept, and the intact "c" after it is not reached.
    const std::string text = LegacyText("a", 1, "first") + LegacyText("b", 2) +
                             "broken 1 2 10 -1 2.5 8 3 2001 2000 zz NA NA 0\n" + LegacyText("c", 1);
    const std::string path = WriteLegacy("C:\\db\\lamp.seqdb", text);
    SeqDB db;
    db.Load(path);
    EXPECT_EQ(Ids(db), (std::vector<std::string>{"lamp:a", "lamp:b"}));
    // Legacy files carry no schema, so this is the fixed field list the loader gives them; it
    // differs from StandardSchema.
    EXPECT_EQ(zyn::test::FieldNames(db.file.GetSchema()),
              (std::vector<std::string>{"id", "num_seqs", "num_bps", "bitweights", "target_time", "load_time", "rank",
                                        "pig_opts", "comment", "is_neg_pulse_seq", "is_smooth_pic_seq", "is_nd_seq",
                                        "sequences"}));
    Record r;
    ASSERT_TRUE(db.file.GetRecord(1, r));
    // Shows how an entry is turned into record texts: doubles get six decimals, weights are joined
    // by blanks, and the sequences become a quoted list.
    EXPECT_EQ(Texts(r), (std::vector<std::string>{"lamp:b", "2", "2", "8.000000 3.000000", "10", "2.500000", "1.500000", "", "",
                                                  "false", "true", "true", "\"0 1\", \"G1(gc) 0\""}));
    const SeqEntry& b = db.entries[1];
    EXPECT_EQ(b.bitweights, (std::vector<double>{8, 3}));
    ASSERT_EQ(b.sequences.size(), 2u);
    EXPECT_EQ(b.sequences[1].GetBitSegments(), "G1(gc) 0");
    EXPECT_EQ(db.entries[0].comment, "first");
}

// An entry holding an empty sequence ("2000 2000" in the file) ended the
// reading of the file there: the empty sequence took the rest of the text
// as segments of an older form.
TEST_F(SeqDBTest, LegacyEntryWithAnEmptySequenceReadsBack)
{
    SeqEntry a;
    a.id = "a";
    a.num_seqs = 2;
    a.num_bps = 2;
    a.target_time = 10;
    a.bitweights = {8, 3};
    a.sequences = {Sequence(""), Sequence("0 1")};
    a.comment = "gap";
    std::ostringstream out;
    out << a << "\n";
    // Makes sure the printed text really contains the empty pair; without it the test would pass
    // without touching the case it is about.
    ASSERT_NE(out.str().find(" 2000 2000 2002 2000 "), std::string::npos) << out.str();
    SeqDB db;
    // A second entry follows so that the test can see reading continue past the first one.
    db.Load(WriteLegacy("lamp.seqdb", out.str() + LegacyText("b", 1)));
    EXPECT_EQ(Ids(db), (std::vector<std::string>{"lamp:a", "lamp:b"}));
    Record r;
    ASSERT_TRUE(db.file.GetRecord(0, r));
    EXPECT_EQ(Texts(r)[1], "2");
    EXPECT_EQ(Texts(r)[8], "gap");
    // The empty sequence keeps its place as "", so the list still has the two members that
    // num_seqs announces.
    EXPECT_EQ(Texts(r)[12], "\"\", \"0 1\"");
}

TEST_F(SeqDBTest, LegacyFiltersAndSorter)
{
    const Filters filters = SeqDB::GetLegacyFilters();
    std::vector<std::string> ids;
    for (const Filter& f : filters.Items())
        ids.push_back(f.GetID());
    // The checks below address the filters by position, so their order is pinned first.
    EXPECT_EQ(ids, (std::vector<std::string>{"seq_select_filter", "seq_select_retry_filter", "bitw_select_filter",
                                             "bp_alloc_filter", "seq_db_checker_filter",
                                             "seq_db_checker_filter_w_load_time"}));
    const auto& items = filters.Items();
    // The last filter must equal the one before it plus a single load time test at the end.
    // Building the expected list this way keeps the two tied together.
    std::vector<std::string> withLoadTime = items[4].Tests();
    withLoadTime.push_back("load_time >= bsb_full_load_time");
    EXPECT_EQ(items[5].Tests(), withLoadTime);
    EXPECT_EQ(items[4].Tests(), (std::vector<std::string>{"num_seqs == bsb_num_ccs",
                                                          "PassesFilter('BitWeightsFilter', bitweights)",
                                                          "!(target_time > bsb_color_target_time)"}));
    EXPECT_EQ(items[0].GetNumTests(), 11);
    EXPECT_EQ(items[1].GetTestDescription(2), "num_bps == bsb_num_bps");
    EXPECT_EQ(items[2].GetTestDescription(2), "!(num_bps > bsb_max_num_bps)");
    EXPECT_EQ(items[3].GetNumTests(), 9);
    EXPECT_EQ(items[3].GetTestDescription(1), "!(num_bps > bsb_max_num_bps)");

    const Sorters sorters = SeqDB::GetLegacySorters();
    ASSERT_EQ(sorters.Items().size(), 1u);
    const Sorter& s = sorters.Items()[0];
    EXPECT_EQ(s.GetID(), "legacy_sorter");
    ASSERT_EQ(s.GetNumTests(), 8);
    EXPECT_EQ(s.GetTest(1), "(a('num_seqs') < b('num_seqs')) ? -1 : ((a('num_seqs') == b('num_seqs')) ? 0 : 1)");
    // The comparison is turned round compared with num_seqs: here the larger value sorts first.
    EXPECT_EQ(s.GetTest(5), "(a('load_time') > b('load_time')) ? -1 : ((a('load_time') == b('load_time')) ? 0 : 1)");
    EXPECT_EQ(s.GetTest(7), "CompareSeqs(a('sequences'), b('sequences'))");
}

TEST_F(SeqDBTest, MergeStreamVariants)
{
    const std::string text = LegacyText("one", 1) + LegacyText("two", 2) + LegacyText("three", 3);
    SeqDB db;
    // Reading uses up a stream, so each merge below gets a freshly enciphered one.
    std::istringstream all = Enciphered(text);
    db.mergeStream(all);
    EXPECT_EQ(Ids(db), (std::vector<std::string>{"one", "two", "three"}));
    std::istringstream twos = Enciphered(text);
    // The number selects entries by their sequence count: 2 picks "two" and leaves out the others,
    // taking the total from 3 to 4.
    db.mergeStream(2, twos, "p");
    EXPECT_EQ(Ids(db).back(), "p:two");
    EXPECT_EQ(db.GetNumEntries(), 4);
    std::istringstream prefixed = Enciphered(text);
    db.mergeStream(prefixed, "q");
    EXPECT_EQ(Ids(db).back(), "q:three");
    std::istringstream threes = Enciphered(text);
    // Adds "three" without a prefix. The totals run 3, then 4, then 7 after the full merge with
    // "q", then 8.
    db.mergeStream(3, threes);
    EXPECT_EQ(Ids(db).back(), "three");
    EXPECT_EQ(db.GetNumEntries(), 8);
    EXPECT_EQ(db.file.GetNumRecords(), 0); // the record database is not touched

    // Merging a stream fills the entries alone; this separate step makes a record for each of the
    // eight.
    db.InsertRecordsToXMLDBFile();
    EXPECT_EQ(db.file.GetNumRecords(), 8);
    Record r;
    ASSERT_TRUE(db.file.GetRecord(0, r));
    EXPECT_EQ(Texts(r)[0], "one");
}

TEST(SeqDBLampBaseTest, LampBaseText)
{
    // Builds a segment from its parts; the defaults stand for one with no extra type and no time.
    auto seg = [](short bit, const char* type, const char* ex = "NA", double time = 0.0) {
        SequenceData d;
        d.BitNum = bit;
        d.BitType = type;
        d.ExType = ex;
        d.Time = time;
        return d;
    };
    struct Case
    {
        SequenceData segment;
        const char* text;
    };
    // A leading G goes in front of the bit number and other parts go in parentheses, so "G&gc" on
    // bit 3 gives "G3(gc)". An exact time ends in '-' with at most six decimals and is not added
    // again when the type already holds it. A non-reset zone uses square brackets and drops the G.
    // Text marked "dirty" is written without the marker and without the bit number.
    const Case cases[] = {
        {seg(3, "G", "exact_time", 12.5), "G3(12.5-)"},
        {seg(3, "NA", "non_reset_zone", 2.25), "3[2.25]"},
        {seg(3, "G", "non_reset_zone", 2), "3[2]"},
        {seg(3, "xdirtyydirty"), "xy"},
        {seg(3, "G&gc"), "G3(gc)"},
        {seg(3, "G&12.500000-", "exact_time", 12.5), "G3(12.500000-)"},
        {seg(3, "G"), "G3"},
        {seg(3, "2&7.5"), "3(2)(7.5)"},
        {seg(3, "2.5"), "3(2.5)"},
        {seg(3, "gc"), "3(gc)"},
        {seg(3, "NA"), "3"},
        {seg(3, "G", "exact_time", 1.0 / 3), "G3(0.333333-)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Sequence s;
        s.push_back(c.segment);
        EXPECT_EQ(SeqDB::SequenceToString4LampBase(s), c.text);
    }
    // Parsing and writing again must give the same text, with segments separated by one blank.
    Sequence several("3 G5(gc) 7[2.5]");
    EXPECT_EQ(SeqDB::SequenceToString4LampBase(several), "3 G5(gc) 7[2.5]");
}

TEST(SeqDBLampBaseTest, DatabaseQueries)
{
    SeqDB db;
    // The lowest answer is 26, which also applies to an empty database.
    EXPECT_EQ(GetWorstNumDispBPsPerColorForFrame(db), 26.0);
    SeqEntry e;
    e.num_seqs = 3;
    e.num_bps = 4;
    e.bitweights = {9, 9, 1};
    e.sequences = {Sequence("0 1"), Sequence("1 G0"), Sequence("0")};
    // Added straight to the entries, with no record behind it; these queries look at the entries
    // alone.
    db.entries.push_back(e);
    // 3 sequences of 4 come to 12, which stays under 26. With num_bps at 10 below, 3 times 10
    // gives 30 and exceeds it.
    EXPECT_EQ(GetWorstNumDispBPsPerColorForFrame(db), 26.0);
    db.entries[0].num_bps = 10;
    EXPECT_EQ(GetWorstNumDispBPsPerColorForFrame(db), 30.0);
    // True because of "1 G0", whose last segment is a global one.
    EXPECT_TRUE(DoesDBhaveAnySubSeqsEndingWithGlobals(db));
    // Bits index the weights 9, 9, 1. The sequences use bits 0 and 1, both above 4, so none
    // qualifies until one becomes "2", whose weight is 1.
    EXPECT_FALSE(DoesDBhaveAnySubSeqsWithAllBPsBelowThreshold(db, 4.0, -1));
    db.entries[0].sequences[1] = Sequence("2");
    EXPECT_TRUE(DoesDBhaveAnySubSeqsWithAllBPsBelowThreshold(db, 4.0, -1));
    // The last argument limits the question to entries with that many sequences, and -1 lifts the
    // limit. This entry has 3, so 3 finds it and 2 does not.
    EXPECT_TRUE(DoesDBhaveAnySubSeqsWithAllBPsBelowThreshold(db, 4.0, 3));
    EXPECT_FALSE(DoesDBhaveAnySubSeqsWithAllBPsBelowThreshold(db, 4.0, 2));
    EXPECT_FALSE(DoesDBhaveAnySubSeqsEndingWithGlobals(db));
    db.SetRankFirst(true);
    EXPECT_TRUE(db.entries[0].rank_first);
}

TEST_F(SeqDBTest, CopyClearAndUnreadableStreams)
{
    SeqDB db(true, true);
    db.Load(WriteDb("set1.seqdbx", rows));
    const SeqDB copy(db);
    EXPECT_TRUE(copy.IsSsiDB());
    // Copy construction keeps the SSI form and the six records but leaves mirroring off in the
    // copy.
    EXPECT_FALSE(copy.mirror);
    EXPECT_EQ(copy.file.GetNumRecords(), 6);
    SeqDB assigned(false, true);
    assigned = db;
    EXPECT_TRUE(assigned.mirror);
    EXPECT_EQ(assigned.GetNumEntries(), 6);
    EXPECT_EQ(assigned.file.GetNumFilters(), 1);

    db.Clear(false);
    EXPECT_EQ(db.GetNumEntries(), 0);
    EXPECT_EQ(db.file.GetNumRecords(), 0);
    EXPECT_EQ(db.file.GetNumFilters(), 0);
    EXPECT_EQ(db.file.GetNumSorters(), 0);
    // Clear(false) empties entries, records, filters and sorters but leaves the seventeen fields;
    // passing true drops the schema as well.
    EXPECT_EQ(db.file.GetSchema().GetNumEntries(), 17);
    db.Clear(true);
    EXPECT_EQ(db.file.GetSchema().GetNumEntries(), 0);

    // A stream that cannot be read whole adds nothing.
    std::istringstream failed(LegacyText("one", 1));
    // The stream is marked failed before the merge. The merge returns without an exception and the
    // database stays empty.
    failed.setstate(std::ios::failbit);
    db.mergeStream(failed);
    EXPECT_EQ(db.GetNumEntries(), 0);
}

// Entries that announce more sequences than they hold: a legacy entry whose
// one sequence is empty (an empty text is no sequence), and an SSI entry,
// which counts the '|' pieces of its one sequence. The printers threw
// std::out_of_range and so ended any tool that printed such an entry.
TEST_F(SeqDBTest, PrintersShowTheSequencesAnEntryHolds)
{
    const struct
    {
        const char* input;
        const char* file;
        bool ssi;
        // The count the entry announces, against the number of sequence objects it really has in
        // the next field.
        int numSeqs;
        std::size_t held;
        // The first number after the id is the count of sequences. It follows what is held, so it
        // is 0 and 1 here although the entries announce 1 and 3.
        const char* legacyStart; // how the legacy text begins
    } cases[] = {
        {"legacy_empty_sequence", "kept.seqdb", false, 1, 0, "kept:a 0 0 3 -1 2.5 \x1D"},
        // The SSI sequence is its text alone, with no segments.
        {"ssi_bar_pieces", "kept.seqdbx", true, 3, 1, "kept:s 1 0 0 -1 0 2000 2000 "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        SeqDB db(c.ssi, false);
        db.Load(WriteKept(c.input, c.file));
        ASSERT_EQ(db.GetNumEntries(), 1);
        const SeqEntry& entry = db.entries[0];
        EXPECT_EQ(entry.num_seqs, c.numSeqs);
        EXPECT_EQ(entry.sequences.size(), c.held);

        std::ostringstream legacy;
        EXPECT_NO_THROW(legacy << entry);
        // A search that may match at position 0 alone, which makes it a test for the beginning of
        // the text.
        EXPECT_EQ(legacy.str().rfind(c.legacyStart, 0), 0u) << legacy.str();
        if (c.held == 0)
        {
            // The text announces what it holds, so it reads back.
            std::istringstream in(legacy.str() + "\n");
            SeqEntry read;
            ASSERT_TRUE(static_cast<bool>(in >> read));
            EXPECT_EQ(read.num_seqs, 0);
        }

        std::ostringstream dump;
        EXPECT_NO_THROW(DoOutputLogging(dump, entry));
        // Unlike the legacy text, the dump shows the announced count.
        EXPECT_NE(dump.str().find("  #Seqs       = " + std::to_string(c.numSeqs) + "\n"), std::string::npos);
        EXPECT_EQ(dump.str().find("  Seq# " + std::to_string(c.held)), std::string::npos) << dump.str();
        if (c.held > 0)
        {
            EXPECT_NE(dump.str().find("  Seq#  0: "), std::string::npos) << dump.str();
        }

        const SeqDB again = SavedAndReloaded(db);
        ASSERT_EQ(again.GetNumEntries(), 1);
        // Equality ignores the id, which has gained the "again:" prefix; the other compared
        // contents must survive the round trip.
        EXPECT_TRUE(again.entries[0] == entry);
    }
}

// Legacy files are Windows-1252 text: the bytes were kept raw, and saving as
// ".seqdbx" turned them into UTF-8, so ids and comments changed on the way
// ("caf\xE9" came back as "caf\xC3\xA9").
TEST_F(SeqDBTest, LegacyTextIsReadAsWindows1252)
{
    SeqDB db;
    db.Load(WriteKept("legacy_windows_1252", "kept.seqdb"));
    ASSERT_EQ(db.GetNumEntries(), 1);
    EXPECT_EQ(db.entries[0].id, "kept:caf\xC3\xA9");
    EXPECT_EQ(db.entries[0].comment, "cr\xC3\xA8me");

    const SeqDB again = SavedAndReloaded(db);
    ASSERT_EQ(again.GetNumEntries(), 1);
    // Each load puts its file name in front, so an id saved with a prefix comes back with two.
    EXPECT_EQ(again.entries[0].id, "again:kept:caf\xC3\xA9");
    EXPECT_EQ(again.entries[0].comment, "cr\xC3\xA8me");
    EXPECT_TRUE(again.entries[0] == db.entries[0]);

    // Text that is UTF-8 already stays as it is.
    SeqDB utf8;
    // The literals are split after "\x1D" because a hex escape takes in any hex digits that follow
    // it, and "\x1D1" would be read as one escape. The bytes C3 A9 form a valid UTF-8 character
    // and must not be converted a second time.
    utf8.Load(WriteLegacy("utf8.seqdb", "caf\xC3\xA9 0 0 3 -1 2.5 \x1D" "1 \x1D" "0 x\n"));
    ASSERT_EQ(utf8.GetNumEntries(), 1);
    EXPECT_EQ(utf8.entries[0].id, "utf8:caf\xC3\xA9");
}

// A sequence whose text holds a double quote cannot go into the list text,
// which has no escapes: the refusal was ignored, the field kept a number
// and the sequences were lost. The entry is refused with its reason.
TEST_F(SeqDBTest, ASequenceTheListCannotHoldRefusesTheEntry)
{
    SeqDB db;
    try
    {
        db.Load(WriteKept("legacy_quote_in_sequence", "kept.seqdb"));
        ADD_FAILURE() << "loaded an entry whose sequences are lost";
    }
    catch (const QVException& e)
    {
        // The message gives the prefixed id and the sequence text itself, so a user can find the
        // entry in the source file.
        EXPECT_EQ(e.GetMessage().str(), "Could not store sequence database entry \"kept:q\": its sequence "
                                        "\"5(x\"y)\" holds a double quote or a line break.");
    }
    EXPECT_EQ(db.GetNumEntries(), 0);
}

// An id holding U+FFFE loads (it is UTF-8), but no XML document can carry
// it: the save is refused and names the field instead of writing a file
// that cannot be opened again.
TEST_F(SeqDBTest, SavingATextXmlCannotCarryIsRefusedByField)
{
    SeqDB db;
    db.Load(WriteKept("legacy_noncharacter", "kept.seqdb"));
    ASSERT_EQ(db.GetNumEntries(), 1);
    std::string refused;
    EXPECT_FALSE(db.file.Save(CString(PathOf("again.seqdbx")), &refused));
    // Records are counted from 1 in this message, so the first record, index 0, is "record 1".
    EXPECT_EQ(refused, "An XML document cannot carry field \"id\" of record 1.");
    // A refused save must not leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(PathOf("again.seqdbx")));
}
