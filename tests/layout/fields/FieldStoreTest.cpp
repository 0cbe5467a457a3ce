#include "layout/fields/Field.h"
#include "layout/fields/FieldList.h"
#include "log/core/ExitCleanup.h"

#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
using zyn::test::Describe;

TEST(Field, SetValueComparesInTheNewValuesKind)
{
    struct Case
    {
        const char* what;
        std::optional<Value> initial; // none: a field created by name alone
        Value next;
        bool changed;
        Value after;
    };
    const std::vector<Case> cases = {
        {"no value yet, Unsigned 0", std::nullopt, Value(0u), true, Value(0u)},
        {"no value yet, String", std::nullopt, Value("x"), true, Value("x")},
        {"Int 5 to Int 5", Value(5), Value(5), false, Value(5)},
        {"Int 5 to Double 5.5", Value(5), Value(5.5), true, Value(5.5)},
        {"Int 5 to Double 5.0", Value(5), Value(5.0), false, Value(5)},
        {"String 1 to Int 1 keeps the String", Value("1"), Value(1), false, Value("1")},
        {"String 01 to Int 1 keeps the String", Value("01"), Value(1), false, Value("01")},
        {"Int 1 to String 01 compares as text", Value(1), Value("01"), true, Value("01")},
        {"Unsigned 0 to Bool false", Value(0u), Value(false), false, Value(0u)},
        {"Bool true to Int 2", Value(true), Value(2), true, Value(2)},
        {"Data to equal Data", Value(std::string("\x01\x02", 2)), Value(std::string("\x01\x02", 2)), false,
         Value(std::string("\x01\x02", 2))},
    };
    for (const auto& c : cases)
    {
        FieldList list;
        Field* field = c.initial ? list.SetValue("f", *c.initial) : list.GetOrCreate("f");
        EXPECT_EQ(field->HasValue(), c.initial.has_value()) << c.what;
        EXPECT_EQ(field->SetValue(c.next), c.changed) << c.what;
        EXPECT_TRUE(field->HasValue()) << c.what;
        EXPECT_EQ(Describe(field->GetValue()), Describe(c.after)) << c.what;
    }
}

TEST(Field, AssignTakesValueAndFlagButNotTheName)
{
    FieldList list;
    Field* source = list.SetValue("source", Value("text"));
    Field* target = list.GetOrCreate("target");
    target->Assign(*source);
    EXPECT_EQ(target->GetName(), CString("target"));
    EXPECT_TRUE(target->HasValue());
    EXPECT_EQ(Describe(target->GetValue()), Describe(Value("text")));

    Field* empty = list.GetOrCreate("empty");
    target->Assign(*empty);
    EXPECT_FALSE(target->HasValue());

    source->Assign(*source);
    EXPECT_EQ(Describe(source->GetValue()), Describe(Value("text")));
}

TEST(FieldList, NamesMatchWithoutRegardToCase)
{
    FieldList list;
    Field* field = list.GetOrCreate("Brightness");
    EXPECT_FALSE(field->HasValue());
    EXPECT_EQ(Describe(field->GetValue()), Describe(Value()));
    EXPECT_EQ(list.Find("BRIGHTNESS"), field);
    EXPECT_EQ(list.GetOrCreate("brightness"), field);
    EXPECT_EQ(list.SetValue("bRiGhTnEsS", Value(7)), field);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(field->GetName(), CString("Brightness")); // the first spelling stays
    EXPECT_EQ(list.Find("Bright"), nullptr);
    EXPECT_EQ(list.Find("Brightness2"), nullptr);

    // Enough names to spread over many buckets: a hash that did not fold
    // case would miss most of these.
    for (int i = 0; i < 500; ++i)
        list.GetOrCreate(CString::Formatted("Field_abc_%d", i));
    for (int i = 0; i < 500; ++i)
    {
        const CString upper = CString::Formatted("FIELD_ABC_%d", i);
        ASSERT_NE(list.Find(upper), nullptr) << upper.str();
        EXPECT_EQ(list.Find(upper)->GetName(), CString::Formatted("Field_abc_%d", i));
    }
    EXPECT_EQ(list.GetCount(), 501u);
}

TEST(FieldList, SetValueOnAnExistingFieldGoesThroughFieldSetValue)
{
    FieldList list;
    Field* created = list.SetValue("x", Value("1"));
    EXPECT_TRUE(created->HasValue());
    EXPECT_EQ(list.SetValue("X", Value(1)), created);
    EXPECT_EQ(Describe(created->GetValue()), Describe(Value("1")));
    list.SetValue("x", Value(2));
    EXPECT_EQ(Describe(created->GetValue()), Describe(Value(2)));
}

TEST(FieldList, DeleteByPrefixIgnoresCase)
{
    struct Case
    {
        const char* prefix;
        std::vector<const char*> kept;
    };
    const std::vector<Case> cases = {
        {"pc_", {"pcBrightness", "_Source", "p"}},
        {"PC_", {"pcBrightness", "_Source", "p"}},
        {"pc", {"_Source", "p"}},
        {"_source", {"pc_gamma", "PC_x", "pcBrightness", "p"}},
        {"pc_gamma_long", {"pc_gamma", "PC_x", "pcBrightness", "_Source", "p"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases)
    {
        FieldList list;
        for (const char* name : {"pc_gamma", "PC_x", "pcBrightness", "_Source", "p"})
            list.SetValue(name, Value(1));
        list.DeleteByPrefix(c.prefix);
        const char* label = c.prefix ? c.prefix : "(null)";
        EXPECT_EQ(list.GetCount(), c.kept.size()) << label;
        for (const char* name : c.kept)
            EXPECT_NE(list.Find(name), nullptr) << label << " should keep " << name;
        // A deleted name can be used again and starts without a value.
        const bool pcxKept = std::any_of(c.kept.begin(), c.kept.end(),
                                         [](const char* name) { return std::strcmp(name, "PC_x") == 0; });
        EXPECT_EQ(list.GetOrCreate("PC_X")->HasValue(), pcxKept) << label;
    }
}

TEST(FieldList, SingletonLivesUntilDeleted)
{
    FieldList::DeleteInstance();
    FieldList& list = FieldList::GetInstance();
    EXPECT_EQ(&FieldList::GetInstance(), &list);
    list.SetValue("pc_singleton", Value(3));
    EXPECT_NE(FieldList::GetInstance().Find("PC_SINGLETON"), nullptr);
    FieldList::DeleteInstance();
    EXPECT_EQ(FieldList::GetInstance().Find("pc_singleton"), nullptr);
    FieldList::DeleteInstance();
}

TEST(FieldList, ExitCleanupDeletesTheList)
{
    FieldList::GetInstance().SetValue("pc_exit", Value(1));
    zyn::RunExitCleanups();
    EXPECT_EQ(FieldList::GetInstance().Find("pc_exit"), nullptr);
    FieldList::DeleteInstance();
}
} // namespace
