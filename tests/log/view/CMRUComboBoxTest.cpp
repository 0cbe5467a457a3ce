#include "log/view/CMRUComboBox.h"

#include "platform/settings/Profile.h"
#include "support/GuiApp.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <memory>

namespace zyn::test
{
namespace
{
class CMRUComboBoxTest : public ::testing::Test
{
protected:
    CMRUComboBoxTest() { GuiApp(); }

    void Store(std::initializer_list<const char*> entries, const char* current)
    {
        int n = 0;
        for (const char* entry : entries)
            profile().WriteProfileString("Loader", CString::Formatted("File%d", n++), entry);
        profile().WriteProfileString("Loader", "File", current);
    }
    std::vector<CString> Items(const CMRUComboBox& box)
    {
        std::vector<CString> items;
        for (int i = 0; i < box.count(); ++i)
            items.push_back(CString::FromQString(box.itemText(i)));
        return items;
    }
    Profile& profile() { return m_temp.profile(); }

    TempProfile m_temp;
};

TEST_F(CMRUComboBoxTest, LoadReadsUpToTheFirstEmptyEntryAndSelectsTheCurrentText)
{
    Store({"alpha", "beta", "", "delta"}, "beta");
    CMRUComboBox box;
    box.SetSaveOnDestroy(false);
    box.setEditable(true);
    EXPECT_EQ(box.LoadFromRegistry("Loader", "File"), "beta");
    EXPECT_EQ(Items(box), (std::vector<CString>{"alpha", "beta"}));
    EXPECT_EQ(box.currentIndex(), 1);

    // A current text not in the list is shown in an editable box only.
    profile().WriteProfileString("Loader", "File", "other");
    CMRUComboBox editable;
    editable.SetSaveOnDestroy(false);
    editable.setEditable(true);
    EXPECT_EQ(editable.LoadFromRegistry("Loader", "File"), "other");
    CMRUComboBox list;
    list.SetSaveOnDestroy(false);
    EXPECT_EQ(list.LoadFromRegistry("Loader", "File"), "");
    EXPECT_EQ(list.currentIndex(), -1);

    CMRUComboBox unnamed;
    EXPECT_EQ(unnamed.LoadFromRegistry("Loader", ""), "");
    EXPECT_EQ(unnamed.count(), 0);
}

TEST_F(CMRUComboBoxTest, AddingMovesToTheTopDropsDuplicatesAndKeepsTen)
{
    Store({"alpha", "beta", "gamma"}, "");
    CMRUComboBox box;
    box.SetSaveOnDestroy(false);
    box.setEditable(true);
    box.LoadFromRegistry("Loader", "File");
    EXPECT_EQ(box.AddToList("  beta "), 0);
    EXPECT_EQ(Items(box), (std::vector<CString>{"beta", "alpha", "gamma"}));
    EXPECT_EQ(box.currentText(), "beta");
    for (int i = 0; i < 8; ++i)
        box.AddToList(CString::Formatted("t%d", i));
    // gamma, the oldest, fell off the end.
    EXPECT_EQ(Items(box),
              (std::vector<CString>{"t7", "t6", "t5", "t4", "t3", "t2", "t1", "t0", "beta", "alpha"}));
    box.AddToList("eleventh");
    EXPECT_EQ(box.count(), 10);
    EXPECT_EQ(Items(box).front(), "eleventh");
    EXPECT_EQ(Items(box).back(), "beta");
}

TEST_F(CMRUComboBoxTest, RememberStoresAtOnceAndSavingDeletesStaleValues)
{
    Store({"a", "b", "c", "d"}, "a");
    {
        CMRUComboBox box;
        box.SetSaveOnDestroy(false);
        box.setEditable(true);
        box.LoadFromRegistry("Loader", "File");
        box.setEditText("c");
        EXPECT_EQ(box.GetTextAndRemember(), "c");
        EXPECT_EQ(profile().GetProfileString("Loader", "File0"), "c");
        EXPECT_EQ(profile().GetProfileString("Loader", "File"), "c");

        box.removeItem(3);
        box.removeItem(2);
        box.SaveToRegistry(false);
    }
    EXPECT_EQ(profile().GetProfileString("Loader", "File1"), "a");
    EXPECT_FALSE(profile().HasKey("Loader", "File2"));
    EXPECT_FALSE(profile().HasKey("Loader", "File3"));
}

TEST_F(CMRUComboBoxTest, SavesTheCurrentTextWhenDestroyed)
{
    {
        CMRUComboBox box;
        box.setEditable(true);
        box.LoadFromRegistry("Loader", "File");
        box.setEditText(" typed ");
    }
    EXPECT_EQ(profile().GetProfileString("Loader", "File0"), "typed");
    EXPECT_EQ(profile().GetProfileString("Loader", "File"), "typed");

    // Never loaded: nothing is written.
    {
        CMRUComboBox box;
        box.setEditable(true);
        box.setEditText("x");
    }
    EXPECT_EQ(profile().GetProfileString("Loader", "File0"), "typed");
}
} // namespace
} // namespace zyn::test
