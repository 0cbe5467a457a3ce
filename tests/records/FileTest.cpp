/*
 * Puts File through saving, loading, merging and list editing, and compares what a database holds
 * before and after. In most tests Sample or a hand-built schema supplies a File, Save writes it
 * into a temporary folder, and Load brings it back as a File or ReadPlain as bare XML.
 * WriteWrapped bypasses Save, so documents that Save would not produce can still reach Load. Take
 * flattens a File into a Snapshot of texts, which is how a test shows that a refused operation
 * changed nothing. The fixture stores the cipher phrase in the profile before a test body runs,
 * and the streams built in the helpers are handed no key.
 */
#include "RecordsTestSupport.h"

#include "persist/streams/CompressionExtractor.h"
#include "persist/streams/CompressionInserter.h"
#include "persist/streams/EncryptionExtractor.h"
#include "persist/streams/EncryptionInserter.h"
#include "persist/streams/FilteringIstream.h"
#include "persist/streams/FilteringOstream.h"
#include "records/SchemaLoadException.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/TemporarySwapper.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>

using namespace XmlDB;
using zyn::test::AllTexts;
using zyn::test::FieldNames;
using zyn::test::MakeRecord;
using zyn::test::MakeSchema;
using FD = FieldDescriptor;
namespace fs = std::filesystem;

namespace
{
std::string ReadBytes(const fs::path& path)
{
    // Binary mode and stream-buffer iterators keep line breaks and blanks as they are on disk. A
    // file that cannot be opened gives an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes `xml` the way a database file holds it: the four-byte header, then
// the text compressed and enciphered.
void WriteWrapped(const fs::path& path, const std::string& xml, char format = '\x07')
{
    std::ofstream out(path, std::ios::binary);
    // The header goes straight to the file before the filter layers exist, because it has to stay
    // readable without deciphering; ReadPlain skips it as four plain bytes.
    out.write("\xA5\xA5\xA5", 3);
    out.put(format);
    FilteringOstream<EncryptionInserter> encrypt(out, 0x4000);
    {
        // Text put into compress flows on into encrypt and from there into out. The inner scope
        // finishes and destroys the compressor first, since its last bytes must still pass through
        // the cipher layer before that one is finished below.
        FilteringOstream<CompressionInserter> compress(encrypt, 0x8000, Z_DEFAULT_COMPRESSION);
        compress << xml;
        // A failed ASSERT returns from this helper only. The calling test carries on and meets the
        // incomplete file at its own Load.
        ASSERT_TRUE(compress.finish());
    }
    ASSERT_TRUE(encrypt.finish());
}

// The XML text of a database file, without the indentation between tags.
std::string ReadPlain(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Skips the header unchecked, then takes the layers off in the reverse of the order
    // WriteWrapped puts them on: decipher first, decompress second.
    in.seekg(4);
    FilteringIstream<EncryptionExtractor> decrypt(in, 4096);
    FilteringIstream<CompressionExtractor> decompress(decrypt, 0x4000);
    const std::string text((std::istreambuf_iterator<char>(decompress)), std::istreambuf_iterator<char>());
    std::string compact;
    // True from a '>' until the next character that is not blank. In "<a>\n  <b>x y</b>" the line
    // break and indentation go, while the space inside "x y" stays. Blanks at the start of a value
    // are lost too, so expected texts must not begin with any.
    bool inGap = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '>')
            inGap = true;
        else if (c == '<')
            inGap = false;
        else if (inGap && (c == ' ' || c == '\n' || c == '\r' || c == '\t'))
            continue;
        else
            inGap = false;
        compact += c;
    }
    return compact;
}

// Writes the elements in the order DocumentLayout expects from Save, so the same helper serves for
// input and for expected output. Arguments go in unescaped: an expression containing < or & has to
// be escaped by the caller. The defaults describe a required field without an expression.
std::string Field(const char* name, const char* type, const char* required = "yes", const char* compute = "")
{
    return std::string("<FieldDescriptor><Name>") + name + "</Name><Type>" + type + "</Type><IsRequired>" +
           required + "</IsRequired><ComputeExpression>" + compute + "</ComputeExpression></FieldDescriptor>";
}

Filter MakeFilter(const std::string& id, std::initializer_list<const char*> tests)
{
    // The tests keep the order of the list and are not checked for syntax here. An empty list
    // gives a filter that has an ID and no tests, as Sample uses for "none".
    Filter f(id);
    for (const char* t : tests)
        f.AddCriterion(t);
    return f;
}

Sorter MakeSorter(const std::string& id, std::initializer_list<const char*> tests)
{
    Sorter s(id);
    for (const char* t : tests)
        s.AddTest(t);
    return s;
}

// Everything a database holds, for before-and-after comparisons.
struct Snapshot
{
    // Names only. A changed type or expression does not show in a Snapshot, which is why the round
    // trip test compares the schemas directly.
    std::vector<std::string> fields;
    std::vector<std::string> filters;
    std::vector<std::string> sorters;
    // Values as texts, so an Int 1 and a String "1" look alike; tests that care about types ask
    // zyn::test::Types or the Raw accessors.
    std::vector<std::vector<std::string>> records;
    // Compares member by member, with order counting inside each vector. A member added later
    // joins the comparison by itself, but Take has to fill it.
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const File& f)
{
    // Filters and sorters are flattened into one list each: "ID|description" followed by the
    // tests. A filter "F" with two tests gives {"F|", "n > 1", "b"} when those are its tests, so a
    // moved or lost test changes the list.
    Snapshot s{FieldNames(f.GetSchema()), {}, {}, AllTexts(f)};
    for (int i = 0; i < f.GetNumFilters(); ++i)
    {
        Filter x;
        f.GetFilterByIndex(i, x);
        s.filters.push_back(x.GetID() + "|" + x.GetDescription());
        for (const std::string& t : x.Tests())
            s.filters.push_back(t);
    }
    for (int i = 0; i < f.GetNumSorters(); ++i)
    {
        Sorter x;
        f.GetSorterByIndex(i, x);
        s.sorters.push_back(x.GetID() + "|" + x.GetDescription());
        for (const std::string& t : x.Tests())
            s.sorters.push_back(t);
    }
    return s;
}

class FileTest : public ::testing::Test
{
protected:
    FileTest()
    {
        // Runs after dir and settings are constructed and before the test body, so the phrase is
        // in place before a test saves, loads or calls WriteWrapped or ReadPlain.
        settings.profile().WriteProfileString("Archive", "CipherPhrase",
                                              "records under test, nobody's secret");
    }
    CString PathOf(const char* name) const { return CString((dir / name).string()); }

    // A small database with one of everything.
    static File Sample()
    {
        File f;
        // Seven stored fields followed by a computed one, so the records below carry seven values
        // and none for "twice". Tests address the fields by position, such as 2 for "s" and 5 for
        // "ld"; a field inserted in the middle would shift them.
        f.SetSchema(MakeSchema({{"i"},
                                {"d", FD::FieldTypeDouble},
                                {"s", FD::FieldTypeString, "", false},
                                {"b", FD::FieldTypeBool},
                                {"li", FD::FieldTypeListInteger},
                                {"ld", FD::FieldTypeListDouble},
                                {"ls", FD::FieldTypeListString},
                                {"twice", FD::FieldTypeInteger, "i * 2"}}));
        // Markup characters, quotes and a letter outside ASCII check the escaping and encoding of
        // strings. The list fields are given as quoted texts, and "0x10" is there to be read as 16
        // later.
        f.AddRecord(MakeRecord({Value(-42), Value(0.1), Value("a <b> & \"c\" é"), Value(true),
                                Value("\"1\", \"0x10\""), Value("\"0.500000\""), Value("\"x\", \"y z\"")}));
        // Extremes: the largest 32-bit integer, and a double so small that a text with six
        // decimals would turn it into zero.
        f.AddRecord(MakeRecord(
            {Value(2147483647), Value(-1.5e-300), Value(""), Value(false), Value(""), Value(""), Value("")}));
        // Puts Float values into a Double field and a String field, so that Save meets a value
        // type that differs from the field's own.
        f.AddRecord(
            MakeRecord({Value(0), Value(0.1f), Value(2.5f), Value(false), Value(""), Value(""), Value("")}));
        f.AddFilter(MakeFilter("big", {"i > 0", "b"}));
        f.AddFilter(MakeFilter("none", {}));
        Sorter byI = MakeSorter("byI", {"a(\"i\") > b(\"i\") ? 1 : -1"});
        byI.SetDescription("by i, ascending");
        f.AddSorter(byI);
        return f;
    }

    // Members are destroyed in reverse order, so the profile goes before the folder does.
    zyn::test::TempDir dir;
    zyn::test::TempProfile settings;
};
} // namespace

TEST_F(FileTest, RoundTripKeepsEveryTypeAndBeginsWithTheHeader)
{
    const File written = Sample();
    ASSERT_TRUE(written.Save(PathOf("db.xdb")));
    EXPECT_EQ(std::string("\xA5\xA5\xA5\x07", 4), ReadBytes(dir / "db.xdb").substr(0, 4));

    File read;
    ASSERT_TRUE(read.Load(PathOf("db.xdb")));
    EXPECT_TRUE(read.GetSchema() == written.GetSchema());
    // Filters and sorters are compared as lists; the records are checked value by value below,
    // because equal texts would not prove equal types or full precision.
    EXPECT_EQ(Take(written).filters, Take(read).filters);
    EXPECT_EQ(Take(written).sorters, Take(read).sorters);
    ASSERT_EQ(3, read.GetNumRecords());

    Record r;
    read.GetRecord(0, r);
    // The three list fields come back as String values. Their text is split and converted only
    // when GetValue is asked for a vector.
    EXPECT_EQ((std::vector<Value::Type>{Value::Type::Int, Value::Type::Double, Value::Type::String,
                                        Value::Type::Bool, Value::Type::String, Value::Type::String,
                                        Value::Type::String}),
              zyn::test::Types(r));
    EXPECT_EQ(-42, r.At(0).RawInt());
    // Exact equality on purpose: the number text in the file must carry enough digits to give back
    // the same double. Together with -1.5e-300 below this rules out a fixed six-decimal form.
    EXPECT_EQ(0.1, r.At(1).RawDouble());
    EXPECT_EQ(CString("a <b> & \"c\" é"), static_cast<CString>(r.At(2)));
    EXPECT_EQ(1, r.At(3).RawBool());
    std::vector<int> ints;
    r.GetValue(4, ints);
    // List elements accept a hexadecimal prefix, so "0x10" gives 16. A plain integer field reads
    // the same text as 0, as LoadTypesEachValueByItsStoredField shows.
    EXPECT_EQ((std::vector<int>{1, 16}), ints);
    std::vector<CString> strings;
    r.GetValue(6, strings);
    EXPECT_EQ((std::vector<CString>{"x", "y z"}), strings);

    read.GetRecord(1, r);
    EXPECT_EQ(2147483647, r.At(0).RawInt());
    EXPECT_EQ(-1.5e-300, r.At(1).RawDouble());
    EXPECT_EQ(0, r.At(3).RawBool());

    // A Float a caller put in is written as its decimal text, not dropped.
    read.GetRecord(2, r);
    // The field is a Double, so the value is narrowed before comparing. The check then holds for
    // any decimal text that identifies the float 0.1f, whatever its number of digits.
    EXPECT_EQ(0.1f, static_cast<float>(r.At(1).RawDouble()));
    EXPECT_EQ(CString("2.5"), static_cast<CString>(r.At(2)));

    // Infinities come back as they went.
    File special;
    special.SetSchema(MakeSchema({{"d", FD::FieldTypeDouble}}));
    special.AddRecord(MakeRecord({Value(-std::numeric_limits<double>::infinity())}));
    ASSERT_TRUE(special.Save(PathOf("special.xdb")));
    ASSERT_TRUE(special.Load(PathOf("special.xdb")));
    special.GetRecord(0, r);
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), r.At(0).RawDouble());

    // The loaded copy saves and loads to the same records.
    ASSERT_TRUE(read.Save(PathOf("again.xdb")));
    File again;
    ASSERT_TRUE(again.Load(PathOf("again.xdb")));
    EXPECT_EQ(AllTexts(read), AllTexts(again));
}

TEST_F(FileTest, DocumentLayout)
{
    File f;
    f.SetSchema(
        MakeSchema({{"n"}, {"s", FD::FieldTypeString, "", false}, {"c", FD::FieldTypeInteger, "n+1"}}));
    // Two values for three fields: "c" is computed, so the expected document has its descriptor
    // but no Field element for it in the record.
    f.AddRecord(MakeRecord({Value(7), Value("x&y")}));
    f.AddFilter(MakeFilter("F", {"n > 1", "s == \"x\""}));
    Sorter s = MakeSorter("S", {"1"});
    s.SetDescription("all the same");
    f.AddSorter(s);
    ASSERT_TRUE(f.Save(PathOf("layout.xdb")));
    // Pins the exact document: the order of the sections, "integer" and required as the defaults
    // of a field given by name alone, an empty description written as an open and a close tag, and
    // >, " and & escaped. A change here also changes what existing readers of the format will
    // find.
    EXPECT_EQ(
        "<XmlDBFile><Schema>" + Field("n", "integer") + Field("s", "string", "no") +
            Field("c", "integer", "yes", "n+1") +
            "</Schema><Filters><Filter><ID>F</ID><Description></Description><Test>n &gt; 1</Test>"
            "<Test>s == &quot;x&quot;</Test></Filter></Filters><Sorters><Sorter><ID>S</ID><Description>all "
            "the "
            "same</Description><Test>1</Test></Sorter></Sorters><Table><Record><Field><Value>7</Value></"
            "Field><Field><Value>x&amp;y</Value></Field></Record></Table></XmlDBFile>",
        ReadPlain(dir / "layout.xdb"));
}

TEST_F(FileTest, RefusedFilesLeaveTheDatabaseAsItWas)
{
    const std::string goodSchema = "<Schema>" + Field("n", "integer") + "</Schema>";
    const struct
    {
        const char* what;
        std::string bytes;
        // True sends the bytes through WriteWrapped, so that the refusal has to come from the XML
        // or schema checks. False writes them raw, which exercises the header and the stream
        // layers instead.
        bool wrap;
    } cases[] = {
        {"plain XML", "<XmlDBFile>" + goodSchema + "</XmlDBFile>", false},
        {"plain XML with a declaration", "<?xml version=\"1.0\"?><XmlDBFile>" + goodSchema + "</XmlDBFile>",
         false},
        {"not well formed", "<XmlDBFile>" + goodSchema, true},
        {"duplicate field names",
         "<XmlDBFile><Schema>" + Field("n", "integer") + Field("n", "string") + "</Schema></XmlDBFile>",
         true},
        {"type text with a capital", "<XmlDBFile><Schema>" + Field("n", "String") + "</Schema></XmlDBFile>",
         true},
        {"name with a leading digit",
         "<XmlDBFile><Schema>" + Field("9n", "integer") + "</Schema></XmlDBFile>", true},
        {"expression naming itself",
         "<XmlDBFile><Schema>" + Field("n", "integer") + Field("c", "integer", "yes", "c+1") +
             "</Schema></XmlDBFile>",
         true},
        {"another top element", "<Other>" + goodSchema + "</Other>", true},
        {"header only", "\xA5\xA5\xA5\x07", false},
        {"garbage behind the header", std::string("\xA5\xA5\xA5\x07", 4) + "not a zlib stream at all", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "refused.xdb";
        // In the raw branch the unnamed stream is closed at the end of its statement, so the bytes
        // are on disk before Load opens the file.
        if (c.wrap)
            WriteWrapped(path, c.bytes);
        else
            std::ofstream(path, std::ios::binary) << c.bytes;
        // A fresh database for each case, so damage left by one refused load cannot carry over
        // into the next comparison.
        File db = Sample();
        const Snapshot before = Take(db);
        EXPECT_FALSE(db.Load(CString(path.string())));
        EXPECT_TRUE(Take(db) == before);
    }

    // Missing, and only compressed.
    File db = Sample();
    EXPECT_FALSE(db.Load(PathOf("missing.xdb")));
    // The body is wrapped just as for a file that loads; the fourth header byte is the difference
    // that leads to the refusal.
    WriteWrapped(dir / "compressed.xdb", "<XmlDBFile>" + goodSchema + "</XmlDBFile>", '\x03');
    EXPECT_FALSE(db.Load(PathOf("compressed.xdb")));
    EXPECT_TRUE(Take(db) == Take(Sample()));
    // The path constructor loads, and stays empty on a refusal.
    EXPECT_EQ(0, File(PathOf("missing.xdb")).GetNumRecords());
}

TEST_F(FileTest, LoadCleanUps)
{
    const std::string xml =
        "<XmlDBFile>"
        // Order does not matter, unknown elements are skipped.
        "<Table>"
        "<Record><Field><Value>1</Value></Field><Field><Value>yes</Value></Field><Field><Value>t</Value></"
        "Field>"
        "<Field><Value>s</Value></Field></Record>"
        "<Record><Field><Value>2</Value></Field></Record>"
        "<Record><Field><Value>3</Value></Field><Field><Value>On</Value></Field><Field/>"
        "<Field><Value>u</Value></Field></Record>"
        "</Table>"
        "<Unknown>x</Unknown>"
        "<Schema>"
        "<FieldDescriptor><Name>n</Name><Type>integer</Type></FieldDescriptor>"
        "<FieldDescriptor><Name>b</Name><Type>bool</Type><IsRequired>no</IsRequired></FieldDescriptor>"
        "<FieldDescriptor><Name>flag</Name><Type>bool</Type><IsRequired>On</IsRequired></FieldDescriptor>"
        "<FieldDescriptor><Name>s</Name><IsRequired></IsRequired></FieldDescriptor>"
        "</Schema>"
        "<Filters>"
        "<Filter><ID>empty test</ID><Test></Test></Filter>"
        "<Filter><ID>kept</ID><Description>d</Description><Test>n &gt; 1</Test></Filter>"
        "<Filter><ID>malformed</ID><Test>n &gt; 1</Test><Test>n +</Test></Filter>"
        "<Filter><ID>no tests</ID></Filter>"
        "</Filters>"
        "</XmlDBFile>";
    WriteWrapped(dir / "cleanups.xdb", xml);
    File db = Sample();
    // Loads over a filled database, so anything of Sample's that survived would show up in the
    // checks below.
    ASSERT_TRUE(db.Load(PathOf("cleanups.xdb")));

    EXPECT_EQ((std::vector<std::string>{"n", "b", "flag", "s"}), FieldNames(db.GetSchema()));
    const FD& b = db.GetSchema().Entry(1);
    const FD& flag = db.GetSchema().Entry(2);
    const FD& s = db.GetSchema().Entry(3);
    // "no" makes a field optional and "On" makes it required. The last field has an empty
    // IsRequired and no Type, and becomes a required string.
    EXPECT_FALSE(b.GetIsFieldRequired());
    EXPECT_TRUE(flag.GetIsFieldRequired());
    EXPECT_EQ(FD::FieldTypeString, s.GetFieldType());
    EXPECT_TRUE(s.GetIsFieldRequired());

    // Invalid filters dropped; no sorters element, no sorters.
    EXPECT_EQ((std::vector<std::string>{"kept|d", "n > 1", "no tests|"}), Take(db).filters);
    // Sample had the sorter "byI", so zero shows that Load replaces the lists even when the
    // document has no element for them.
    EXPECT_EQ(0, db.GetNumSorters());

    // The short record became defaults; the values are typed.
    EXPECT_EQ((std::vector<std::vector<std::string>>{
                  {"1", "true", "true", "s"}, {"0", "false", "false", ""}, {"3", "true", "false", "u"}}),
              AllTexts(db));
    Record r;
    db.GetRecord(1, r);
    // The defaults carry the types of the schema's fields, so code that reads the Raw values of
    // such a record meets the types it expects.
    EXPECT_EQ((std::vector<Value::Type>{Value::Type::Int, Value::Type::Bool, Value::Type::Bool,
                                        Value::Type::String}),
              zyn::test::Types(r));

    // A sorter with an empty test stays; no table, no records.
    WriteWrapped(dir / "sorters.xdb",
                 "<XmlDBFile><Schema>" + Field("n", "integer") +
                     "</Schema><Sorters><Sorter><ID>blank</ID><Test></Test></Sorter></Sorters></XmlDBFile>");
    ASSERT_TRUE(db.Load(PathOf("sorters.xdb")));
    // The second entry is the empty test itself. Load keeps this sorter, whereas a filter with an
    // empty test is dropped.
    EXPECT_EQ((std::vector<std::string>{"blank|", ""}), Take(db).sorters);
    EXPECT_EQ(0, db.GetNumRecords());
    EXPECT_EQ(0, db.GetNumFilters());
}

TEST_F(FileTest, MergeFile)
{
    File mine;
    mine.SetSchema(MakeSchema({{"n"}}));
    mine.AddRecord(MakeRecord({Value(1)}));
    mine.AddFilter(MakeFilter("shared", {"n > 0", "n < 9"}));
    mine.AddSorter(MakeSorter("up", {"1"}));

    File theirs;
    theirs.SetSchema(MakeSchema({{"n"}, {"s", FD::FieldTypeString}}));
    theirs.AddRecord(MakeRecord({Value(2), Value("two")}));
    theirs.AddRecord(MakeRecord({Value(3), Value("three")}));
    theirs.AddFilter(MakeFilter("shared", {"n < 9", "n != 5"}));
    theirs.AddFilter(MakeFilter("new", {"s"}));
    theirs.AddSorter(MakeSorter("up", {"1", "-1"}));
    ASSERT_TRUE(theirs.Save(PathOf("theirs.xdb")));

    // Both copies are taken before the merge changes mine, so the three forms of MergeFile start
    // from the same database.
    File byPath = mine;
    File byMove = mine;
    EXPECT_TRUE(mine.MergeFile(theirs));
    EXPECT_EQ((std::vector<std::string>{"n", "s"}), FieldNames(mine.GetSchema()));
    // The old record gains an empty text for the new field "s", and the other database's records
    // follow behind it in their own order.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"1", ""}, {"2", "two"}, {"3", "three"}}),
              AllTexts(mine));
    // Filters with the same ID are joined test by test: "n < 9" is in both and appears once, "n !=
    // 5" goes to the end. The ID "new" is unknown here, so that filter is appended whole.
    EXPECT_EQ((std::vector<std::string>{"shared|", "n > 0", "n < 9", "n != 5", "new|", "s"}),
              Take(mine).filters);
    EXPECT_EQ((std::vector<std::string>{"up|", "1", "-1"}), Take(mine).sorters);

    EXPECT_TRUE(byPath.MergeFile(PathOf("theirs.xdb")));
    EXPECT_TRUE(Take(byPath) == Take(mine));
    // Moving the other's records in gives the same database.
    File theirsToMove = theirs;
    EXPECT_TRUE(byMove.MergeFile(std::move(theirsToMove)));
    EXPECT_TRUE(Take(byMove) == Take(mine));

    // A file that cannot be loaded merges nothing.
    const Snapshot before = Take(mine);
    // The path form answers true even though nothing could be loaded. The return value therefore
    // does not tell a caller whether the file was there.
    EXPECT_TRUE(mine.MergeFile(PathOf("missing.xdb")));
    EXPECT_TRUE(Take(mine) == before);

    // Conflicting field types: refused as a whole, filters included.
    File conflicting;
    conflicting.SetSchema(MakeSchema({{"n", FD::FieldTypeDouble}}));
    conflicting.AddRecord(MakeRecord({Value(1.5)}));
    // This filter alone would merge without trouble, so finding it afterwards would mean the lists
    // were merged before the schemas were compared.
    conflicting.AddFilter(MakeFilter("other", {"1"}));
    EXPECT_FALSE(mine.MergeFile(conflicting));
    EXPECT_TRUE(Take(mine) == before);
    // The moving form comes last because a moved-from argument could not be relied on for another
    // check.
    EXPECT_FALSE(mine.MergeFile(std::move(conflicting)));
    EXPECT_TRUE(Take(mine) == before);
}

// Records are read straight into the types of the schema's stored fields,
// the way converting their texts after loading would type them.
TEST_F(FileTest, LoadTypesEachValueByItsStoredField)
{
    // Joins ready-made Field elements into one Record, which lets a case supply too many values or
    // a Field with two Value elements.
    const auto record = [](std::initializer_list<const char*> fields) {
        std::string xml = "<Record>";
        for (const char* f : fields)
            xml += f;
        return xml + "</Record>";
    };
    // Five schema entries, four of them stored. The third record has five values, so it matches
    // the size of the schema but not the number of stored fields, and that second number is the
    // one that counts.
    const std::string xml =
        "<XmlDBFile><Schema>" + Field("n", "integer") + Field("d", "double") + Field("b", "bool") +
        Field("l", "list_string") + Field("c", "integer", "yes", "n+1") + "</Schema><Table>" +
        // Integers read in base 10; the archive's infinity word; a truth word in any case; the
        // list text kept as text; the first "Value" of a field.
        record({"<Field><Value>0x10</Value></Field>", "<Field><Value>+INF</Value></Field>",
                "<Field><Value>ON</Value></Field>",
                "<Field><Value>\"a\", \"b\"</Value><Value>ignored</Value></Field>"}) +
        record({"<Field><Value> 42 </Value></Field>", "<Field><Value>2.5e1</Value></Field>",
                "<Field><Value>2</Value></Field>", "<Field><Value></Value></Field>"}) +
        // One value more than the stored fields (the computed one has none): defaults.
        record({"<Field><Value>7</Value></Field>", "<Field><Value>1</Value></Field>",
                "<Field><Value>yes</Value></Field>", "<Field><Value>x</Value></Field>",
                "<Field><Value>8</Value></Field>"}) +
        "</Table></XmlDBFile>";
    WriteWrapped(dir / "typed.xdb", xml);
    File db;
    ASSERT_TRUE(db.Load(PathOf("typed.xdb")));
    // Has to be an ASSERT: the lines below dereference what RecordAt returns for records 0 to 2.
    ASSERT_EQ(3, db.GetNumRecords());

    const Record& first = *db.RecordAt(0);
    // Base 10 reading takes the 0 of "0x10" and stops at the x.
    EXPECT_EQ(0, first.At(0).RawInt());
    EXPECT_TRUE(std::isinf(first.At(1).RawDouble()) && first.At(1).RawDouble() > 0);
    EXPECT_EQ(1, first.At(2).RawBool());
    EXPECT_EQ("\"a\", \"b\"", first.At(3).RawString()->str());

    const Record& second = *db.RecordAt(1);
    // Blanks around the number do no harm: " 42 " still reads as 42.
    EXPECT_EQ(42, second.At(0).RawInt());
    EXPECT_EQ(25.0, second.At(1).RawDouble());
    EXPECT_EQ(0, second.At(2).RawBool()); // "2" is no truth word here
    EXPECT_EQ("", second.At(3).RawString()->str());

    EXPECT_EQ((std::vector<Value::Type>{Value::Type::Int, Value::Type::Double, Value::Type::Bool,
                                        Value::Type::String}),
              zyn::test::Types(*db.RecordAt(2)));
    // The surplus value is not simply cut off; 7, 1, yes and x are given up too, and the record
    // holds the default of each type.
    EXPECT_EQ((std::vector<std::string>{"0", "0.000000", "false", ""}), AllTexts(db)[2]);
}

TEST_F(FileTest, FilterAndSorterIdsStayUnique)
{
    File f;
    EXPECT_TRUE(f.AddFilter(MakeFilter("a", {"1"})));
    EXPECT_FALSE(f.AddFilter(MakeFilter("a", {"2"})));
    EXPECT_TRUE(f.IsDuplicateFilter("a"));
    EXPECT_FALSE(f.IsDuplicateFilter("A"));
    // Refused for its ID, since index 0 itself is allowed. The next call has a free ID and is
    // refused for its index: 2 lies beyond the end of a list of one.
    EXPECT_FALSE(f.AddFilterByIndex(0, MakeFilter("a", {})));
    EXPECT_FALSE(f.AddFilterByIndex(2, MakeFilter("b", {})));
    EXPECT_TRUE(f.AddFilterByIndex(0, MakeFilter("b", {})));
    // An index equal to the size appends. The list is now b, a, c.
    EXPECT_TRUE(f.AddFilterByIndex(2, MakeFilter("c", {})));
    Filter out;
    EXPECT_TRUE(f.GetFilterByIndex(1, out));
    EXPECT_EQ("a", out.GetID());
    EXPECT_FALSE(f.GetFilterByIndex(3, out));
    EXPECT_TRUE(f.GetFilter("c", out));
    EXPECT_FALSE(f.GetFilter("z", out));

    EXPECT_TRUE(f.ReplaceFilter(MakeFilter("a", {"3", "4"})));
    f.GetFilter("a", out);
    EXPECT_EQ((std::vector<std::string>{"3", "4"}), out.Tests());
    // Replacing by index may bring in an ID that is already there.
    EXPECT_TRUE(f.ReplaceFilterByIndex(0, MakeFilter("c", {"5"})));
    EXPECT_FALSE(f.ReplaceFilterByIndex(3, MakeFilter("d", {})));
    // Replaces both filters named "c", the one just put in at index 0 and the one at index 2, as
    // the list below shows.
    EXPECT_TRUE(f.ReplaceFilter(MakeFilter("c", {"6"})));
    EXPECT_EQ((std::vector<std::string>{"c|", "6", "a|", "3", "4", "c|", "6"}), Take(f).filters);
    EXPECT_TRUE(f.RemoveFilter(2));
    // The same index fails the second time because two filters are left, at 0 and 1.
    EXPECT_FALSE(f.RemoveFilter(2));

    EXPECT_TRUE(f.AddSorter(MakeSorter("s", {"1"})));
    EXPECT_FALSE(f.AddSorter(MakeSorter("s", {})));
    EXPECT_TRUE(f.IsDuplicateSorter("s"));
    const Snapshot before = Take(f);
    // True although no sorter has this ID; the Snapshot shows that nothing was added or changed.
    EXPECT_TRUE(f.ReplaceSorter(MakeSorter("unknown", {"2"})));
    EXPECT_TRUE(Take(f) == before);
    EXPECT_TRUE(f.AddSorterByIndex(0, MakeSorter("t", {})));
    EXPECT_FALSE(f.AddSorterByIndex(3, MakeSorter("u", {})));
    EXPECT_TRUE(f.ReplaceSorterByIndex(1, MakeSorter("s", {"9"})));
    Sorter sorter;
    EXPECT_TRUE(f.GetSorter("s", sorter));
    EXPECT_EQ((std::vector<std::string>{"9"}), sorter.Tests());
    EXPECT_TRUE(f.RemoveSorter(0));
    EXPECT_FALSE(f.GetSorterByIndex(1, sorter));

    f.Clear();
    // Counts cannot be negative, so a sum of zero means that each of the four is zero.
    EXPECT_EQ(0, f.GetNumFilters() + f.GetNumSorters() + f.GetNumRecords() + f.GetSchema().GetNumEntries());
}

TEST_F(FileTest, FailedSavesLeaveTheOldFileIntact)
{
    const fs::path path = dir / "db.xdb";
    ASSERT_TRUE(Sample().Save(CString(path.string())));
    const std::string old = ReadBytes(path);
    // Lists the names in the test folder, so that a temporary left behind by a failed save shows
    // up next to the database.
    const auto onlyTheFile = [&]
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    };

    // An invalid schema is refused before the file is touched.
    File invalid = Sample();
    // Renaming field 1, "d", gives the schema two fields named "i". The rename goes through, and
    // Save answers with an exception instead of false.
    invalid.RenameSchemaField(1, "i");
    EXPECT_THROW(invalid.Save(CString(path.string())), SchemaLoadException);
    EXPECT_EQ(old, ReadBytes(path));

    // A value XML cannot carry fails the write half way.
    File control = Sample();
    control.AddRecord(
        MakeRecord({Value(1), Value(1.0), Value("bell\x07"), Value(true), Value(""), Value(""), Value("")}));
    EXPECT_FALSE(control.Save(CString(path.string())));
    EXPECT_EQ(old, ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"db.xdb"}, onlyTheFile());
    // A zero byte would be cut off without a word: refused as well.
    for (const Value& zero : {Value(std::string("ab\0cd", 5)), Value(CString(std::string_view("ab\0cd", 5)))})
    {
        // The loop feeds the zero byte in through both string types. The explicit length 5 is
        // needed because a plain literal would end at the zero and leave just "ab".
        File withZero = Sample();
        withZero.AddRecord(
            MakeRecord({Value(1), Value(1.0), zero, Value(true), Value(""), Value(""), Value("")}));
        EXPECT_FALSE(withZero.Save(CString(path.string())));
    }
    File zeroTest = Sample();
    Filter zeroFilter("z");
    // Seven characters with the zero among them. The blank after \0 also keeps the 1 out of the
    // octal escape.
    zeroFilter.AddCriterion(std::string("1 ==\0 1", 7));
    zeroTest.AddFilter(zeroFilter);
    EXPECT_FALSE(zeroTest.Save(CString(path.string())));
    EXPECT_EQ(old, ReadBytes(path));

    // A full device, written in place: no temporary file next to it.
    EXPECT_FALSE(Sample().Save("/dev/full"));
    // If Save had renamed a temporary over the device, this would now be a regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    // A folder that cannot exist: a path under a regular file.
    EXPECT_FALSE(Sample().Save(CString((path / "inside.xdb").string())));
    EXPECT_EQ(old, ReadBytes(path));

    // Saving through a link replaces the file it names and keeps the link.
    fs::create_symlink(path, dir / "link.xdb");
    File small;
    small.SetSchema(MakeSchema({{"x"}}));
    ASSERT_TRUE(small.Save(PathOf("link.xdb")));
    EXPECT_TRUE(fs::is_symlink(dir / "link.xdb"));
    File back;
    // Reads through the real path, which shows that the new content reached the file the link
    // names.
    ASSERT_TRUE(back.Load(CString(path.string())));
    EXPECT_EQ((std::vector<std::string>{"x"}), FieldNames(back.GetSchema()));

    // The replaced file keeps its permissions.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Sample().Save(CString(path.string())));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(path).permissions() & fs::perms::mask);
}

// In a folder others can write to, each new temporary is swapped for a link
// to another file of this user's as soon as it appears: the database is
// written only into the temporary its save made, so the other file never
// changes.
TEST_F(FileTest, ASaveWritesOnlyIntoTheTemporaryItMade)
{
    // A separate folder keeps the other file out of the one being watched. The swapper is declared
    // after it and so stops before this folder is removed.
    zyn::test::TempDir elsewhere;
    const fs::path other = elsewhere / "private.key";
    std::ofstream(other, std::ios::binary) << "the other file";
    const fs::path path = dir / "db.xdb";
    const File sample = Sample();
    zyn::test::TemporarySwapper swapper(dir.path(), other);
    ASSERT_TRUE(swapper.Watching());
    // The result of Save is ignored, because a round whose temporary was swapped may fail. What
    // counts is where the bytes went, and many rounds give the swapper time to hit.
    for (int round = 0; round < 150; ++round)
        sample.Save(CString(path.string()));
    EXPECT_EQ(ReadBytes(other), "the other file") << swapper.Swapped() << " temporaries swapped";
    // Without at least one swap the test would pass without having tried anything.
    EXPECT_GT(swapper.Swapped(), 0);
    // A swapped-in link must not end up under the database's name either.
    EXPECT_FALSE(fs::is_symlink(path));
}

TEST_F(FileTest, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string the pointer refers
    // to.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
    const File written = Sample();
    // Results are kept in variables and asserted after the locale is restored; an ASSERT that
    // returned earlier would leave the German locale on for the tests that follow.
    const bool savedOk = written.Save(PathOf("de.xdb"));
    File read;
    const bool loaded = read.Load(PathOf("de.xdb"));
    Record r;
    read.GetRecord(0, r);
    std::vector<double> doubles;
    // Done before the locale is restored, since the list text is converted in this call. With a
    // decimal comma in force, a locale-bound parser would stop at the point in "0.500000" and give
    // 0.
    r.GetValue(5, doubles);
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(savedOk && loaded);
    EXPECT_EQ(0.1, r.At(1).RawDouble());
    EXPECT_EQ(std::vector<double>{0.5}, doubles);
}

// The writer once let U+FFFE and U+FFFF through: the save succeeded and the
// file could never be opened again. Every text XML cannot carry is refused
// before anything is written, and the refusal says where it is.
TEST_F(FileTest, TextsXmlCannotCarryAreRefusedWithTheirPlace)
{
    // In order: U+FFFE behind an ordinary letter, U+FFFF alone, a control character, and a zero
    // byte inside the text, which needs the explicit length.
    const std::string badTexts[] = {"x\xEF\xBF\xBE", "\xEF\xBF\xBF", "bell\x07", std::string("ab\0cd", 5)};
    const struct
    {
        // Places count from 1: Sample has three records, so the added one is record 4, and the bad
        // text is the second test of its filter. The first two entries differ in whether the text
        // arrives as CString or std::string.
        const char* where;
        std::function<void(File&, const std::string&)> put;
    } places[] = {
        {"field \"s\" of record 4",
         [](File& f, const std::string& text) {
             f.AddRecord(MakeRecord({Value(1), Value(1.0), Value(CString(text)), Value(true), Value(""), Value(""),
                                     Value("")}));
         }},
        {"field \"s\" of record 4",
         [](File& f, const std::string& text) {
             f.AddRecord(
                 MakeRecord({Value(1), Value(1.0), Value(text), Value(true), Value(""), Value(""), Value("")}));
         }},
        {"test 2 of filter \"bad\"",
         [](File& f, const std::string& text) {
             Filter filter("bad");
             filter.AddCriterion("1");
             filter.AddCriterion(text);
             f.AddFilter(filter);
         }},
        {"the description of sorter \"s\"",
         [](File& f, const std::string& text) {
             Sorter s = MakeSorter("s", {"0"});
             s.SetDescription(text);
             f.AddSorter(s);
         }},
    };
    const fs::path path = dir / "refused.xdb";
    for (const std::string& text : badTexts)
        for (const auto& place : places)
        {
            // PrintToString escapes the bytes that cannot be printed, so a failure message still
            // shows which text was used.
            SCOPED_TRACE(testing::PrintToString(text) + " in " + place.where);
            File file = Sample();
            place.put(file, text);
            EXPECT_EQ(file.FindUnwritableText(), place.where);
            std::string refused;
            EXPECT_FALSE(file.Save(CString(path.string()), &refused));
            EXPECT_EQ(refused, std::string("An XML document cannot carry ") + place.where + ".");
            // The path is shared by the whole loop, so this also confirms that no earlier
            // combination left a file there.
            EXPECT_FALSE(fs::exists(path));
        }
    // The counter-check: Sample's markup characters and accented letter are allowed, and an empty
    // answer means there is nothing to report.
    EXPECT_EQ(Sample().FindUnwritableText(), "");
}
