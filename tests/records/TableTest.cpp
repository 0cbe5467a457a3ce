#include "RecordsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace XmlDB;
using zyn::test::AllTexts;
using zyn::test::FieldNames;
using zyn::test::MakeRecord;
using zyn::test::MakeSchema;
using zyn::test::TestTable;
using zyn::test::Texts;
using FD = FieldDescriptor;

namespace
{
std::vector<std::vector<std::string>> Rows(const TestTable& t)
{
    std::vector<std::vector<std::string>> rows;
    for (const Record& r : t.Records())
        rows.push_back(Texts(r));
    return rows;
}

std::string ThrownText(auto&& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "(nothing thrown)";
}
} // namespace

TEST(Table, AddRecordMergesTheRecordsSchema)
{
    TestTable t;
    const Schema ab = MakeSchema({{"a"}, {"b", FD::FieldTypeString}});
    EXPECT_TRUE(t.AddRecord(MakeRecord({Value(1), Value("x")}), ab));
    EXPECT_TRUE(t.GetSchema() == ab);
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"1", "x"}}), Rows(t));

    // An extra stored field joins the schema; earlier records get its default.
    const Schema abc = MakeSchema({{"a"}, {"b", FD::FieldTypeString}, {"c", FD::FieldTypeBool}});
    EXPECT_TRUE(t.AddRecord(MakeRecord({Value(2), Value("y"), Value(true)}), abc));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), FieldNames(t.GetSchema()));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"1", "x", "false"}, {"2", "y", "true"}}), Rows(t));

    // A record of another field order is converted by names.
    const Schema cba = MakeSchema({{"c", FD::FieldTypeBool}, {"b", FD::FieldTypeString}, {"a"}});
    EXPECT_TRUE(t.AddRecordAtIndex(0, MakeRecord({Value(true), Value("z"), Value(3)}), cba));
    EXPECT_EQ((std::vector<std::string>{"3", "z", "true"}), Rows(t)[0]);
    EXPECT_FALSE(t.AddRecordAtIndex(5, MakeRecord({Value(1), Value(""), Value(false)})));
    EXPECT_FALSE(t.AddRecordAtIndex(-1, MakeRecord({Value(1), Value(""), Value(false)})));
    EXPECT_EQ(3, t.GetNumRecords());

    // A field of a type that does not merge refuses the record.
    const Schema conflicting = MakeSchema({{"a", FD::FieldTypeDouble}, {"d"}});
    EXPECT_FALSE(t.AddRecord(MakeRecord({Value(1.5), Value(4)}), conflicting));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), FieldNames(t.GetSchema()));
    EXPECT_EQ(3, t.GetNumRecords());
}

TEST(Table, ConversionErrorsLeaveTheTableAsItWas)
{
    TestTable t(MakeSchema({{"a"}, {"b"}, {"c", FD::FieldTypeInteger, "a+b"}}));
    ASSERT_TRUE(t.AddRecord(MakeRecord({Value(1), Value(2)})));
    const TestTable before = t;

    // The record's schema lacks the computed field the table has.
    const Schema lacking = MakeSchema({{"a"}, {"b"}});
    EXPECT_EQ("Could not get entry from source schema while converting XML DB record.",
              ThrownText(
                  [&] {
                      t.AddRecord(MakeRecord({Value(5), Value(6)}), lacking);
                  }));

    EXPECT_TRUE(t.GetSchema() == before.GetSchema());
    EXPECT_EQ(Rows(before), Rows(t));

    // A record too short for a field it shares.
    TestTable plain(MakeSchema({{"a"}, {"b"}}));
    EXPECT_EQ("Could not get value while converting XML DB record.",
              ThrownText([&] { plain.AddRecord(MakeRecord({Value(5)})); }));
    EXPECT_EQ(0, plain.GetNumRecords());

    // The second record fails: the first one converted is not kept either.
    plain.Records().push_back(MakeRecord({Value(1), Value(2)}));
    plain.Records().push_back(MakeRecord({Value(3)}));
    EXPECT_EQ("Could not get value while converting XML DB record.",
              ThrownText(
                  [&] {
                      plain.SetSchema(MakeSchema({{"b"}, {"a"}}));
                  }));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), FieldNames(plain.GetSchema()));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"1", "2"}, {"3"}}), Rows(plain));

    Schema invalid = MakeSchema({{"a"}, {"z", FD::FieldTypeInvalid}});
    EXPECT_EQ("Could not convert XML DB record due to an invalid target schema.",
              ThrownText([&] { t.SetSchema(invalid); }));
    EXPECT_TRUE(t.GetSchema() == before.GetSchema());
}

TEST(Table, SchemaEditsThroughTheFile)
{
    File f;
    f.SetSchema(MakeSchema({{"a"}, {"b", FD::FieldTypeString}, {"c", FD::FieldTypeDouble}}));
    ASSERT_TRUE(f.AddRecord(MakeRecord({Value(1), Value("x"), Value(0.5)})));
    ASSERT_TRUE(f.AddRecord(MakeRecord({Value(0), Value("y"), Value(1.5)})));

    // Inserting appends, whatever the position; a used name is refused.
    EXPECT_TRUE(f.InsertSchemaField(0, FD("d", FD::FieldTypeListString, 0, true)));
    EXPECT_FALSE(f.InsertSchemaField(1, FD("a", FD::FieldTypeBool, 0, true)));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), FieldNames(f.GetSchema()));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"1", "x", "0.500000", ""}, {"0", "y", "1.500000", ""}}),
              AllTexts(f));

    // Moving a field moves every record's value with it.
    EXPECT_FALSE(f.MoveSchemaField(1, 1));
    EXPECT_FALSE(f.MoveSchemaField(0, 4));
    EXPECT_TRUE(f.MoveSchemaField(0, 2));
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a", "d"}), FieldNames(f.GetSchema()));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"x", "0.500000", "1", ""}, {"y", "1.500000", "0", ""}}),
              AllTexts(f));
    EXPECT_TRUE(f.MoveSchemaField(3, 0));
    EXPECT_EQ((std::vector<std::string>{"d", "b", "c", "a"}), FieldNames(f.GetSchema()));

    // A retyped field keeps its values: an integer read as bool is its truth.
    EXPECT_TRUE(f.SetSchemaFieldType(3, FD::FieldTypeBool));
    Record r;
    f.GetRecord(0, r);
    bool truth = false;
    EXPECT_TRUE(r.GetValue(3, truth) && truth);
    EXPECT_EQ(Value::Type::Int, r.At(3).GetType());
    f.GetRecord(1, r);
    EXPECT_TRUE(r.GetValue(3, truth) && !truth);

    EXPECT_TRUE(f.RenameSchemaField(1, "1 not checked"));
    EXPECT_FALSE(f.RenameSchemaField(4, "x"));
    EXPECT_EQ("1 not checked", f.GetSchema().Entry(1).GetFieldName());

    // Removing converts by name: the bool field's values become Bools.
    EXPECT_TRUE(f.RemoveSchemaField(0));
    EXPECT_FALSE(f.RemoveSchemaField(3));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"x", "0.500000", "true"}, {"y", "1.500000", "false"}}),
              AllTexts(f));
}

TEST(Table, MoveRefusesRecordsWithoutTheValue)
{
    File f;
    f.SetSchema(MakeSchema({{"a"}, {"b"}, {"c"}}));
    ASSERT_TRUE(f.AddRecord(MakeRecord({Value(1), Value(2), Value(3)})));
    ASSERT_TRUE(f.SetRecord(0, MakeRecord({Value(1)})));
    EXPECT_FALSE(f.MoveSchemaField(2, 0));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), FieldNames(f.GetSchema()));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"1"}}), AllTexts(f));

    // A duplicate name made by renaming cannot be reinserted: no move, no loss.
    File dup;
    dup.SetSchema(MakeSchema({{"a"}, {"b"}}));
    ASSERT_TRUE(dup.RenameSchemaField(1, "a"));
    EXPECT_FALSE(dup.MoveSchemaField(0, 1));
    EXPECT_EQ(2, dup.GetSchema().GetNumEntries());
}

TEST(Table, ConvertValuesTypesTheLoadedTexts)
{
    TestTable t(MakeSchema({{"i"},
                            {"d", FD::FieldTypeDouble},
                            {"b", FD::FieldTypeBool},
                            {"s", FD::FieldTypeString},
                            {"l", FD::FieldTypeListInteger}}));
    const struct
    {
        const char* i;
        const char* d;
        const char* b;
        int int_;
        double double_;
        bool bool_;
    } cases[] = {
        {"12abc", "2.5e1", "On", 12, 25.0, true}, {"-7", "x", "2", -7, 0.0, false},
        {"0x10", "1.", "YES", 0, 1.0, true},      {"", "", "t", 0, 0.0, true},
        {" 4", "-0.5", "1", 4, -0.5, true},       {"9", "3", "false", 9, 3.0, false},
    };
    for (const auto& c : cases)
        t.Records().push_back(MakeRecord({Value(c.i), Value(c.d), Value(c.b), Value("5"), Value("\"1\"")}));
    t.Records().push_back(MakeRecord({Value("3")})); // short: the values it has are converted
    t.ConvertValues();
    for (std::size_t k = 0; k < std::size(cases); ++k)
    {
        const Record& r = t.Records()[k];
        SCOPED_TRACE(k);
        EXPECT_EQ((std::vector<Value::Type>{Value::Type::Int, Value::Type::Double, Value::Type::Bool,
                                            Value::Type::String, Value::Type::String}),
                  zyn::test::Types(r));
        EXPECT_EQ(cases[k].int_, r.At(0).RawInt());
        EXPECT_DOUBLE_EQ(cases[k].double_, r.At(1).RawDouble());
        EXPECT_EQ(cases[k].bool_, r.At(2).RawBool() != 0);
    }
    EXPECT_EQ(Value::Type::Int, t.Records().back().At(0).GetType());
    EXPECT_EQ(1, t.Records().back().GetNumValues());

    // The archive's words for infinities and NaNs read back as themselves.
    TestTable specials(MakeSchema({{"d", FD::FieldTypeDouble}}));
    for (const char* word : {"+INF", "-INF", "QNaN", "SNaN", "inf"})
        specials.Records().push_back(MakeRecord({Value(word)}));
    specials.ConvertValues();
    const auto& r = specials.Records();
    EXPECT_EQ(std::numeric_limits<double>::infinity(), r[0].At(0).RawDouble());
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), r[1].At(0).RawDouble());
    EXPECT_TRUE(std::isnan(r[2].At(0).RawDouble()));
    EXPECT_TRUE(std::isnan(r[3].At(0).RawDouble()));
    EXPECT_EQ(0.0, r[4].At(0).RawDouble());
}

TEST(Table, MergeSchemaWidensAndConverts)
{
    TestTable t(MakeSchema({{"x"}}));
    t.Records().push_back(MakeRecord({Value(4)}));
    EXPECT_TRUE(t.MergeSchema(MakeSchema({{"x", FD::FieldTypeListInteger}, {"y", FD::FieldTypeString}})));
    EXPECT_EQ(FD::FieldTypeListInteger, t.GetSchema().Entry(0).GetFieldType());
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), FieldNames(t.GetSchema()));
    // The widened field keeps its value as a one-element list; the new one
    // gets its default.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"\"4\"", ""}}), Rows(t));
    std::vector<int> list;
    EXPECT_TRUE(t.Records()[0].GetValue(0, list));
    EXPECT_EQ(std::vector<int>{4}, list);

    EXPECT_FALSE(t.MergeSchema(MakeSchema({{"z"}, {"y", FD::FieldTypeBool}})));
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), FieldNames(t.GetSchema()));
}
