/*
 * Checks field descriptors, the schema built from them, and the exceptions that report a bad
 * schema or file. The schema tests follow its rules in stages: adding and inserting refuse
 * duplicate names at once, SetEntry does not, and Validate finds what remains and throws a
 * SchemaLoadException carrying the reason. Merge is tested as all or nothing: it either widens and
 * extends the schema or leaves it unchanged. Most tests are tables of cases, so a new rule usually
 * means a new row.
 */
#include "RecordsTestSupport.h"

#include "records/FileLoadException.h"
#include "records/SchemaLoadException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace XmlDB;
using zyn::test::FieldSpec;
using zyn::test::MakeSchema;
using FD = FieldDescriptor;

TEST(FieldDescriptor, TypeTextsBothWays)
{
    // Matching is exact and case-sensitive, so "String" and "int" are invalid. An empty text is
    // not an error but means string.
    const struct
    {
        const char* text;
        FD::DBTableFieldType type;
    } cases[] = {
        {"", FD::FieldTypeString},
        {"string", FD::FieldTypeString},
        {"String", FD::FieldTypeInvalid},
        {"double", FD::FieldTypeDouble},
        {"integer", FD::FieldTypeInteger},
        {"int", FD::FieldTypeInvalid},
        {"bool", FD::FieldTypeBool},
        {"list_integer", FD::FieldTypeListInteger},
        {"list_double", FD::FieldTypeListDouble},
        {"list_string", FD::FieldTypeListString},
        {"invalid", FD::FieldTypeInvalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.type, FD::GetFieldType(c.text)) << c.text;

    // The order must follow the numeric values of the enum from 0 to 7, because the loop casts its
    // index to the type.
    const char* names[] = {"invalid", "integer",      "double",      "string",
                           "bool",    "list_integer", "list_double", "list_string"};
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(names[t], FD::GetFieldTypeDescriptiveName(static_cast<FD::DBTableFieldType>(t)));
    // A number past the last type falls back to "invalid" too.
    EXPECT_EQ("invalid", FD::GetFieldTypeDescriptiveName(static_cast<FD::DBTableFieldType>(8)));
}

TEST(FieldDescriptor, BooleanTexts)
{
    // Words match in different letter cases, but only whole: "yes" is true and "ye" is not.
    // Numbers are true unless zero, including negative ones, and leading digits are enough, so
    // "12abc" counts as 12.
    const struct
    {
        const char* text;
        bool value;
    } cases[] = {{"On", true}, {"t", true},  {"TRUE", true},   {"yes", true},  {"7", true},
                 {"2", true},  {"-1", true}, {"false", false}, {"f", false},   {"no", false},
                 {"", false},  {"0", false}, {"ye", false},    {"12abc", true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.value, FD::GetBooleanValue(c.text)) << c.text;
}

TEST(FieldDescriptor, DefaultsAndEquality)
{
    FD d;
    EXPECT_EQ("", d.GetFieldName());
    // A default descriptor has no usable type or name, so a schema containing one would fail
    // validation until they are filled in.
    EXPECT_EQ(FD::FieldTypeInvalid, d.GetFieldType());
    EXPECT_TRUE(d.GetIsFieldRequired());
    EXPECT_FALSE(d.GetIsFieldComputed());

    // The third argument is 99 here and 0 in the first comparison, which shows that it takes no
    // part in equality. Name, type, required flag and compute expression each do, as the next
    // lines vary them one at a time.
    const FD x("x", FD::FieldTypeInteger, 99, true, "");
    EXPECT_TRUE(x == FD("x", FD::FieldTypeInteger, 0, true, ""));
    EXPECT_FALSE(x == FD("X", FD::FieldTypeInteger, 0, true, ""));
    EXPECT_FALSE(x == FD("x", FD::FieldTypeDouble, 0, true, ""));
    EXPECT_FALSE(x == FD("x", FD::FieldTypeInteger, 0, false, ""));
    EXPECT_FALSE(x == FD("x", FD::FieldTypeInteger, 0, true, "y"));
    EXPECT_TRUE(FD("c", FD::FieldTypeInteger, 0, true, "x+1").GetIsFieldComputed());
}

TEST(Schema, EditingKeepsNamesUniqueCaseSensitively)
{
    Schema s = MakeSchema({{"a"}, {"b"}});
    // Differs from "a" only in case, so it counts as a new name and brings the schema to three
    // entries.
    EXPECT_TRUE(s.AddEntry(FD("A", FD::FieldTypeInteger, 0, true)));
    EXPECT_FALSE(s.AddEntry(FD("a", FD::FieldTypeString, 0, true)));
    EXPECT_FALSE(s.InsertEntry(3, FD("b", FD::FieldTypeInteger, 0, true))); // at the end: like AddEntry
    EXPECT_TRUE(s.InsertEntry(3, FD("c", FD::FieldTypeInteger, 0, true)));
    EXPECT_FALSE(s.InsertEntry(5, FD("d", FD::FieldTypeInteger, 0, true))); // count + 1
    EXPECT_FALSE(s.InsertEntry(-1, FD("d", FD::FieldTypeInteger, 0, true)));
    // Inserting at the front moves the four entries up by one.
    EXPECT_TRUE(s.InsertEntry(0, FD("d", FD::FieldTypeInteger, 0, true)));
    EXPECT_EQ((std::vector<std::string>{"d", "a", "b", "A", "c"}), zyn::test::FieldNames(s));

    // SetEntry checks nothing: the duplicate surfaces at the next check.
    EXPECT_TRUE(s.SetEntry(1, FD("b", FD::FieldTypeInteger, 0, true)));
    // The schema has five entries, so index 5 is already out of range: SetEntry replaces and never
    // appends.
    EXPECT_FALSE(s.SetEntry(5, FD("e", FD::FieldTypeInteger, 0, true)));
    EXPECT_FALSE(s.SetEntry("nope", FD("e", FD::FieldTypeInteger, 0, true)));
    // The names are now d, b, b, A, c; the search returns the first match, index 1. The capital
    // "B" finds nothing.
    EXPECT_EQ(1, s.GetIndexForField("b"));
    EXPECT_EQ(-1, s.GetIndexForField("B"));

    // Filled with a recognisable name to show that a failed GetEntry does not touch the output.
    FD out("keep", FD::FieldTypeBool, 0, false);
    EXPECT_FALSE(s.GetEntry(9, out));
    EXPECT_EQ("keep", out.GetFieldName());
    EXPECT_TRUE(s.GetEntry("c", out));
    EXPECT_EQ("c", out.GetFieldName());
    EXPECT_TRUE(s.RemoveEntry(0));
    // Four entries are left after the removal, so the last valid index is 3.
    EXPECT_FALSE(s.RemoveEntry(4));
    EXPECT_EQ(4, s.GetNumEntries());

    Schema computed =
        MakeSchema({{"x"}, {"y", FD::FieldTypeInteger, "x*2"}, {"z", FD::FieldTypeInteger, "y+x"}});
    EXPECT_EQ(3, computed.GetNumEntries());
    // Passing false leaves out computed fields: of x, y and z only x is stored.
    EXPECT_EQ(1, computed.GetNumEntries(false));
    EXPECT_EQ(2, computed.GetNumComputedFieldEntries());
    EXPECT_TRUE(Schema() == Schema());
    Schema copy(computed);
    EXPECT_TRUE(copy == computed);
    const Schema& self = copy; // assigning a schema to itself changes nothing
    copy = self;
    EXPECT_TRUE(copy == computed);
    // Equal schemas still have separate lookups. A copy that shared one would let work on one
    // schema change the state seen by the other.
    EXPECT_NE(copy.GetLookup(), computed.GetLookup());
}

TEST(Schema, ValidateReportsTheFirstBrokenRuleOfTheFirstBrokenEntry)
{
    using R = SchemaLoadException::LoadFailureReason;
    const struct
    {
        const char* what;
        Schema schema;
        // No value means the schema is expected to pass.
        std::optional<R> reason;
    } cases[] = {
        {"empty", Schema(), std::nullopt},
        {"one letter", MakeSchema({{"x"}}), std::nullopt},
        {"capital, blank and percent", MakeSchema({{"A %"}}), std::nullopt},
        {"leading digit", MakeSchema({{"1x"}}), SchemaLoadException::InvalidFieldName},
        {"empty name", MakeSchema({{""}}), SchemaLoadException::InvalidFieldName},
        {"leading underscore", MakeSchema({{"_x"}}), SchemaLoadException::InvalidFieldName},
        {"invalid type", MakeSchema({{"x", FD::FieldTypeInvalid}}), SchemaLoadException::InvalidFieldType},
        {"type before name", MakeSchema({{"1x", FD::FieldTypeInvalid}}),
         SchemaLoadException::InvalidFieldType},
        {"first entry first", MakeSchema({{"1x"}, {"y", FD::FieldTypeInvalid}}),
         SchemaLoadException::InvalidFieldName},
        {"self reference", MakeSchema({{"x"}, {"c", FD::FieldTypeInteger, "c+1"}}),
         SchemaLoadException::InvalidComputeExpression},
        {"cycle", MakeSchema({{"x"}, {"c", FD::FieldTypeInteger, "d+1"}, {"d", FD::FieldTypeInteger, "c*2"}}),
         SchemaLoadException::InvalidComputeExpression},
        {"unknown field", MakeSchema({{"x"}, {"c", FD::FieldTypeInteger, "y+1"}}),
         SchemaLoadException::InvalidComputeExpression},
        {"malformed", MakeSchema({{"x"}, {"c", FD::FieldTypeInteger, "x+"}}),
         SchemaLoadException::InvalidComputeExpression},
        {"unknown function", MakeSchema({{"x"}, {"c", FD::FieldTypeInteger, "anything(x) + 1"}}),
         std::nullopt},
        {"chain", MakeSchema({{"x"}, {"c", FD::FieldTypeInteger, "d+1"}, {"d", FD::FieldTypeInteger, "x*2"}}),
         std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        try
        {
            c.schema.Validate();
            // Reached only when Validate did not throw, so a missing exception fails here and an
            // unexpected one fails in the handler.
            EXPECT_FALSE(c.reason.has_value());
        }
        catch (const SchemaLoadException& e)
        {
            ASSERT_TRUE(c.reason.has_value()) << e.what();
            EXPECT_EQ(*c.reason, e.GetReason());
            EXPECT_STREQ(SchemaLoadException::MessageFor(*c.reason), e.what());
        }
    }

    // Duplicates only arise through SetEntry; the later entry is not looked
    // at when an earlier one already fails.
    Schema dup = MakeSchema({{"x"}, {"y"}});
    dup.SetEntry(1, FD("x", FD::FieldTypeInteger, 0, true));
    // EXPECT_THROW checks the type but gives no access to the exception, so the inner handler
    // compares the message and throws it on.
    EXPECT_THROW(
        {
            try
            {
                dup.Validate();
            }
            catch (const SchemaLoadException& e)
            {
                EXPECT_STREQ("Schema contains a duplicate field name.", e.what());
                throw;
            }
        },
        SchemaLoadException);
    // Copying entry 0 over entry 1 gives a duplicate name as well, yet the reported reason is the
    // fault of entry 0 itself: the name "1y", or the unknown field q in its expression.
    const struct
    {
        Schema schema;
        SchemaLoadException::LoadFailureReason reason;
    } duplicated[] = {
        {MakeSchema({{"1y"}, {"x"}}), SchemaLoadException::InvalidFieldName},
        {MakeSchema({{"c", FD::FieldTypeInteger, "q"}, {"x"}}),
         SchemaLoadException::InvalidComputeExpression},
    };
    // Taken by value because the array is const and SetEntry changes the schema.
    for (auto c : duplicated)
    {
        c.schema.SetEntry(1, c.schema.Entry(0));
        try
        {
            c.schema.Validate();
            // Without this a Validate that accepts the schema would let the test pass unnoticed.
            ADD_FAILURE();
        }
        catch (const SchemaLoadException& e)
        {
            EXPECT_EQ(c.reason, e.GetReason());
        }
    }
}

TEST(Schema, ComputeExpressionCheckHonoursExclusions)
{
    const Schema s = MakeSchema({{"x"}, {"y"}});
    EXPECT_TRUE(s.IsComputeExpressionValid("x + y"));
    // An excluded field is treated as if the schema did not have it, so the expression that was
    // valid above now fails.
    EXPECT_FALSE(s.IsComputeExpressionValid("x + y", {"y"}));
    EXPECT_FALSE(s.IsComputeExpressionValid("x + z"));
    // Only symbols are checked against the fields. The "z" in quotes is a string argument, and the
    // unknown function f is accepted.
    EXPECT_TRUE(s.IsComputeExpressionValid("f(\"z\") + x"));
    EXPECT_FALSE(s.IsComputeExpressionValid("x +"));
}

TEST(Schema, MergeMatrix)
{
    using T = FD::DBTableFieldType;
    // A single type and the list of that same type merge into the list, whichever side has it.
    // Other type differences fail, even between two lists or from integer to double. The required
    // flags must agree as well, also where the types alone could have been widened.
    const struct
    {
        const char* what;
        T mine;
        T theirs;
        bool theirsRequired;
        bool merges;
        T result;
    } cases[] = {
        {"same", FD::FieldTypeInteger, FD::FieldTypeInteger, true, true, FD::FieldTypeInteger},
        {"integer into list_integer", FD::FieldTypeListInteger, FD::FieldTypeInteger, true, true,
         FD::FieldTypeListInteger},
        {"list_integer into integer", FD::FieldTypeInteger, FD::FieldTypeListInteger, true, true,
         FD::FieldTypeListInteger},
        {"string into list_string", FD::FieldTypeListString, FD::FieldTypeString, true, true,
         FD::FieldTypeListString},
        {"list_double into double", FD::FieldTypeDouble, FD::FieldTypeListDouble, true, true,
         FD::FieldTypeListDouble},
        {"integer with double", FD::FieldTypeInteger, FD::FieldTypeDouble, true, false, FD::FieldTypeInteger},
        {"double into list_integer", FD::FieldTypeListInteger, FD::FieldTypeDouble, true, false,
         FD::FieldTypeListInteger},
        {"list_integer with list_double", FD::FieldTypeListInteger, FD::FieldTypeListDouble, true, false,
         FD::FieldTypeListInteger},
        {"bool with list_integer", FD::FieldTypeBool, FD::FieldTypeListInteger, true, false,
         FD::FieldTypeBool},
        {"required flag differs", FD::FieldTypeInteger, FD::FieldTypeInteger, false, false,
         FD::FieldTypeInteger},
        {"required flag differs after widening", FD::FieldTypeInteger, FD::FieldTypeListInteger, false, false,
         FD::FieldTypeInteger},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Schema mine = MakeSchema({{"a"}, {"x", c.mine}});
        const Schema before = mine;
        // "new" stands before the field that may conflict, so a merge that added it and then
        // failed at x would show up as a change against the saved copy. On success the schema
        // keeps its own order, and unknown fields follow in the order they had in the other one.
        const Schema theirs = MakeSchema({{"new"}, {"x", c.theirs, "", c.theirsRequired}, {"later"}});
        EXPECT_EQ(c.merges, mine.Merge(theirs));
        if (c.merges)
            EXPECT_EQ((std::vector<std::string>{"a", "x", "new", "later"}), zyn::test::FieldNames(mine));
        else
            EXPECT_TRUE(mine == before) << "a failed merge leaves the schema as it was";
        // Checked after failures too: in the last row the integer must not have been left widened
        // to a list.
        EXPECT_EQ(c.result, mine.Entry(mine.GetIndexForField("x")).GetFieldType());
    }

    // A differing compute expression does not merge either.
    Schema mine = MakeSchema({{"x"}, {"c", FD::FieldTypeInteger, "x+1"}});
    EXPECT_FALSE(mine.Merge(MakeSchema({{"x"}, {"c", FD::FieldTypeInteger, "x+2"}})));
}

TEST(LoadExceptions, MessagesAndTheirCopies)
{
    // Indexed by the numeric value of the failure reason, so the order has to match the enum.
    const char* schemaTexts[] = {"Schema is invalid.", "Schema contains an invalid field type.",
                                 "Schema contains an invalid field name.",
                                 "Schema contains an invalid compute expression.",
                                 "Schema contains a duplicate field name."};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(CString(schemaTexts[r]),
                  SchemaLoadException(static_cast<SchemaLoadException::LoadFailureReason>(r)).GetMessage());
    // A reason outside the enum gives an empty message instead of reading beyond the known texts;
    // the file exception is tried with -1 for the lower end.
    EXPECT_EQ(CString(""),
              SchemaLoadException(static_cast<SchemaLoadException::LoadFailureReason>(5)).GetMessage());

    const char* fileTexts[] = {"File is invalid.", "File contains an invalid schema.",
                               "File contains an invalid filter.", "File contains an invalid sorter.",
                               "File contains an invalid table."};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(CString(fileTexts[r]),
                  FileLoadException(static_cast<FileLoadException::LoadFailureReason>(r)).GetMessage());
    EXPECT_EQ(CString(""),
              FileLoadException(static_cast<FileLoadException::LoadFailureReason>(-1)).GetMessage());

    // Cut to the buffer and always terminated; the help context untouched.
    char buffer[8];
    // Filled with a non-zero byte so that a missing terminator would be noticed.
    std::memset(buffer, 'x', sizeof buffer);
    unsigned help = 77;
    EXPECT_TRUE(
        FileLoadException(FileLoadException::InvalidTable).GetErrorMessage(buffer, sizeof buffer, &help));
    // Eight bytes hold seven characters and the terminator, so "File contains..." is cut after
    // "File co".
    EXPECT_STREQ("File co", buffer);
    EXPECT_EQ(77u, help);
    char big[64];
    // The help context argument may be left out, and a message that fits comes back whole.
    EXPECT_TRUE(SchemaLoadException(SchemaLoadException::SchemaInvalid).GetErrorMessage(big, sizeof big));
    EXPECT_STREQ("Schema is invalid.", big);
}
