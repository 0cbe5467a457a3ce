/*
 * Runs filters and sorters over small integer tables and checks the result record by record.
 * Numbers and Pairs build the tables, MakeFilter and MakeSorter turn expression texts into
 * criteria, and FirstValues and PairValues bring the outcome back as plain integers. The case
 * tables set out the rules: which test rejects a record, and which results swap two records, end a
 * comparison or leave it open. Ticker is a function handler that counts its calls, which makes the
 * number of evaluations visible.
 */
#include "RecordsTestSupport.h"

#include "records/Filter.h"
#include "records/Sorter.h"

#include <gtest/gtest.h>

using namespace XmlDB;
using zyn::test::MakeRecord;
using zyn::test::MakeSchema;
using zyn::test::TestTable;
using FD = FieldDescriptor;

namespace
{
File Numbers(std::initializer_list<int> values)
{
    File f;
    // Records are given one value, as "half" is computed. The division is on integers, so 2 and 3
    // both give 1, which the "computed field" case relies on.
    f.SetSchema(MakeSchema({{"n"}, {"half", FD::FieldTypeInteger, "n / 2"}}));
    for (int v : values)
        f.AddRecord(MakeRecord({Value(v)}));
    return f;
}

File Pairs(std::initializer_list<std::pair<int, int>> values)
{
    File f;
    // Both fields are stored; "m" tells records with the same "n" apart, so the order among ties
    // can be seen.
    f.SetSchema(MakeSchema({{"n"}, {"m"}}));
    for (const auto& [n, m] : values)
        f.AddRecord(MakeRecord({Value(n), Value(m)}));
    return f;
}

std::vector<int> FirstValues(const File& f)
{
    std::vector<int> values;
    for (int i = 0; i < f.GetNumRecords(); ++i)
    {
        Record r;
        f.GetRecord(i, r);
        int v = 0;
        r.GetValue(0, v);
        values.push_back(v);
    }
    return values;
}

std::vector<std::pair<int, int>> PairValues(const File& f)
{
    std::vector<std::pair<int, int>> values;
    for (int i = 0; i < f.GetNumRecords(); ++i)
    {
        Record r;
        f.GetRecord(i, r);
        int n = 0, m = 0;
        r.GetValue(0, n);
        r.GetValue(1, m);
        values.emplace_back(n, m);
    }
    return values;
}

Filter MakeFilter(std::initializer_list<const char*> tests)
{
    Filter f("f");
    for (const char* t : tests)
        f.AddCriterion(t);
    return f;
}

Sorter MakeSorter(std::initializer_list<const char*> tests)
{
    Sorter s("s");
    for (const char* t : tests)
        s.AddTest(t);
    return s;
}

// Counts its calls; answers 0, which decides nothing.
class Ticker : public FunctionHandler
{
public:
    // Mutable because CallFunction is const and still has to count.
    mutable int calls = 0;
    bool HandlesFunction(const CString& name) const override { return name == "tick"; }
    Value CallFunction(const CString&, const std::vector<Value>&) const override
    {
        ++calls;
        return Value(0);
    }
};
} // namespace

TEST(Filter, TestListEditing)
{
    Filter f("id");
    EXPECT_EQ("id", f.GetID());
    f.AddCriterion("n > 1");
    f.AddCriterionByIndex(0, "first");
    f.AddCriterionByIndex(2, "last");
    // One past the end is accepted, as with index 2 above, which appended. Beyond that, or below
    // zero, the call does nothing, and the count stays 3.
    f.AddCriterionByIndex(4, "ignored");
    f.AddCriterionByIndex(-1, "ignored");
    EXPECT_EQ(3, f.GetNumTests());
    EXPECT_EQ("first", f.GetTestDescription(0));
    EXPECT_EQ("last", f.GetTestDescription(2));
    EXPECT_EQ("", f.GetTestDescription(3));
    EXPECT_TRUE(f.SetTestDescription(1, "n > 2"));
    EXPECT_FALSE(f.SetTestDescription(3, "x"));
    EXPECT_TRUE(f.RemoveCriterion(0));
    // After the removal two tests are left, at 0 and 1, so index 2 is out of range.
    EXPECT_FALSE(f.RemoveCriterion(2));

    const Schema s;
    // The schema is empty and the tests name "n" and "last", yet the filter is valid: the check
    // concerns syntax, not whether names exist. An empty test does fail it.
    EXPECT_TRUE(f.IsValid(s));
    f.AddCriterion("");
    EXPECT_FALSE(f.IsValid(s));
    EXPECT_FALSE(Filter::IsFilterCriteriaExpressionValid(""));
    EXPECT_FALSE(Filter::IsFilterCriteriaExpressionValid("1 +"));
    EXPECT_TRUE(Filter::IsFilterCriteriaExpressionValid("undefinedNamesAreFine > 1"));
    EXPECT_FALSE(Sorter::IsSorterCriteriaExpressionValid(" ) "));
    f.ClearCriteria();
    EXPECT_EQ(0, f.GetNumTests());

    Filter mine = MakeFilter({"x", "y"});
    mine.SetDescription("mine");
    Filter theirs = MakeFilter({"y", "z", "x", "w"});
    theirs.SetID("other");
    EXPECT_TRUE(mine.Merge(theirs));
    EXPECT_EQ("f", mine.GetID());
    EXPECT_EQ("mine", mine.GetDescription());
    // New tests are appended in the other filter's order and known ones are skipped: y and x are
    // already there, so z and w follow. ID and description stay the receiver's.
    EXPECT_EQ((std::vector<std::string>{"x", "y", "z", "w"}), mine.Tests());

    Sorter sorter("s");
    sorter.AddTest("b");
    sorter.AddTestByIndex(0, "a");
    EXPECT_TRUE(sorter.SetTest(1, "c"));
    EXPECT_EQ("c", sorter.GetTest(1));
    EXPECT_TRUE(sorter.RemoveTest(0));
    EXPECT_EQ((std::vector<std::string>{"c"}), sorter.Tests());
}

TEST(Filter, RecordsAndRejections)
{
    const File numbers = Numbers({1, 2, 3, 4, 5, 6});
    const ExpressionLookup::SymbolValuePairs pairs{{"limit", Value(2)}};
    Ticker ticker;
    // Holds a pointer to ticker, and the cases share that one object, so its count runs across the
    // whole loop.
    const ExpressionLookup::FunctionHandlerTable handlers{&ticker};
    const struct
    {
        const char* what;
        Filter filter;
        std::vector<int> kept;
        // Pairs of record index and the index of the first test that failed, both from zero. With
        // "n > limit" and "n % 2 == 0", the value 3 passes the first and fails the second, which
        // gives {2, 1}.
        Table::RejectionList rejected;
    } cases[] = {
        {"no tests", MakeFilter({}), {1, 2, 3, 4, 5, 6}, {}},
        {"two tests", MakeFilter({"n > limit", "n % 2 == 0"}), {4, 6}, {{0, 0}, {1, 0}, {2, 1}, {4, 1}}},
        {"computed field", MakeFilter({"half == 1"}), {2, 3}, {{0, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {"syntax error first",
         MakeFilter({"n >", "1"}),
         {},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {"undefined symbol second",
         MakeFilter({"n < 3", "nothing"}),
         {},
         {{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {"a reads the record under test",
         MakeFilter({"a(\"n\") == 5"}),
         {5},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}}},
        {"handler result is false",
         MakeFilter({"tick()"}),
         {},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts with an entry no case could produce, so the comparison also shows that Filter
        // empties the list before filling it.
        Table::RejectionList rejected{{99, 99}};
        const File kept = numbers.Filter(c.filter, &pairs, &handlers, rejected);
        EXPECT_EQ(c.kept, FirstValues(kept));
        EXPECT_EQ(c.rejected, rejected);
        EXPECT_TRUE(kept.GetSchema() == numbers.GetSchema());
    }
    // One call for each of the six records in the "tick()" case.
    EXPECT_EQ(6, ticker.calls);

    // The copy keeps the filters and sorters; the list form drops nothing.
    File withLists = numbers;
    withLists.AddFilter(MakeFilter({"n > 1"}));
    withLists.AddSorter(MakeSorter({"1"}));
    // With null for pairs and handlers, the filter has the record's own fields to work with, which
    // is enough for "n > 4".
    const File copy = withLists.Filter(MakeFilter({"n > 4"}), nullptr, nullptr);
    EXPECT_EQ((std::vector<int>{5, 6}), FirstValues(copy));
    EXPECT_EQ(1, copy.GetNumFilters());
    EXPECT_EQ(1, copy.GetNumSorters());
    // Without pairs a caller's name is undefined, and the record fails.
    EXPECT_EQ(0, numbers.Filter(MakeFilter({"n > limit"}), nullptr, nullptr).GetNumRecords());
}

TEST(Sorter, Protocol)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<int, int>> records;
        // a() reads the earlier record of a comparison and b() the later one. A result of 1 swaps
        // them, exactly -1 keeps them and ends the comparison, and other results leave it to the
        // next test. For 1 and 3, "a - b" gives -2, so the following "1" still swaps them; for 1
        // and 2 it gives -1 and the comparison stops. A false Bool does not stop either, though a
        // true one swaps when it is the sole test.
        Sorter sorter;
        std::vector<std::pair<int, int>> sorted;
    } cases[] = {
        {"ascending with 1 and -1",
         {{3, 0}, {1, 0}, {4, 0}, {1, 1}, {5, 0}, {2, 0}},
         MakeSorter({"a(\"n\") > b(\"n\") ? 1 : -1"}),
         {{1, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {"bare names read the first record",
         {{3, 0}, {1, 0}, {2, 0}},
         MakeSorter({"n > b(\"n\") ? 1 : -1"}),
         {{1, 0}, {2, 0}, {3, 0}}},
        {"ties decided by the second test",
         {{2, 5}, {1, 9}, {2, 3}, {1, 4}},
         MakeSorter({"a(\"n\") - b(\"n\")", "a(\"m\") > b(\"m\") ? 1 : -1"}),
         {{1, 4}, {1, 9}, {2, 3}, {2, 5}}},
        {"only exactly -1 stops",
         {{1, 0}, {3, 0}},
         MakeSorter({"a(\"n\") - b(\"n\")", "1"}),
         {{3, 0}, {1, 0}}},
        {"-1 stops", {{1, 0}, {2, 0}}, MakeSorter({"a(\"n\") - b(\"n\")", "1"}), {{1, 0}, {2, 0}}},
        {"a Bool test cannot end a comparison",
         {{1, 9}, {2, 3}},
         MakeSorter({"a(\"n\") > b(\"n\")", "a(\"m\") > b(\"m\") ? 1 : -1"}),
         {{2, 3}, {1, 9}}},
        {"a Bool test alone sorts by swapping",
         {{3, 0}, {1, 0}, {2, 0}},
         MakeSorter({"a(\"n\") > b(\"n\")"}),
         {{1, 0}, {2, 0}, {3, 0}}},
        {"blank test", {{3, 0}, {1, 0}}, MakeSorter({" \t"}), {{3, 0}, {1, 0}}},
        {"no tests", {{3, 0}, {1, 0}}, MakeSorter({}), {{3, 0}, {1, 0}}},
        {"failing test counts as undecided",
         {{3, 0}, {1, 0}},
         MakeSorter({"nothing", "1"}),
         {{1, 0}, {3, 0}}},
        {"empty table", {}, MakeSorter({"1"}), {}},
        {"one record", {{7, 7}}, MakeSorter({"1"}), {{7, 7}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        File f;
        f.SetSchema(MakeSchema({{"n"}, {"m"}}));
        for (const auto& [n, m] : c.records)
            f.AddRecord(MakeRecord({Value(n), Value(m)}));
        EXPECT_EQ(c.sorted, PairValues(f.Sort(c.sorter, nullptr, nullptr)));
    }
}

TEST(Sorter, EveryPassRunsAndRecordsOfOtherSizesStay)
{
    Ticker ticker;
    const ExpressionLookup::FunctionHandlerTable handlers{&ticker};
    const File four = Pairs({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    // The sorted copy is dropped, because the number of calls is what matters.
    four.Sort(MakeSorter({"tick()"}), nullptr, &handlers);
    EXPECT_EQ(6, ticker.calls); // n(n-1)/2 comparisons, though nothing ever moved

    TestTable t(MakeSchema({{"n"}}));
    // Pushed straight into the table's list, so the middle record can have two values under a
    // schema of one field.
    t.Records().push_back(MakeRecord({Value(3)}));
    t.Records().push_back(MakeRecord({Value(1), Value(0)}));
    t.Records().push_back(MakeRecord({Value(2)}));
    ExpressionLookup lookup(&t.GetSchema());
    const TestTable sorted(t.Sort(MakeSorter({"a(\"n\") > b(\"n\") ? 1 : -1"}), &lookup));
    std::vector<int> firsts;
    for (const Record& r : sorted.Records())
        firsts.push_back(r.At(0));
    // 3 and 2 would trade places if compared with each other. The two-value record between them
    // stays where it is and keeps them apart, so the order does not change.
    EXPECT_EQ((std::vector<int>{3, 1, 2}), firsts);
}
