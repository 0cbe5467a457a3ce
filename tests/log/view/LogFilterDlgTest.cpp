#include "log/view/LogFilterDlg.h"

#include "support/GuiApp.h"

#include <QCheckBox>
#include <QListWidget>

#include <gtest/gtest.h>

namespace zyn::test
{
namespace
{
QListWidgetItem* Item(const LogFilterDlg& dialog, const char* text)
{
    const auto found = dialog.TagList()->findItems(QString::fromLatin1(text), Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
}

TEST(LogFilterDlg, ChecksTheTagsOfTheMaskAndReadsTheChecksBack)
{
    GuiApp();
    const std::deque<std::string> tags{"gamma", "alpha", "beta"};
    LogViewFilter filter;
    filter.tagFilter = true;
    filter.tagMask = 0b101; // the first and the third name
    filter.levelFilter = true;
    LogFilterDlg dialog(tags, filter);
    ASSERT_EQ(dialog.TagList()->count(), 3);
    EXPECT_EQ(dialog.TagList()->item(0)->text(), QStringLiteral("alpha")); // sorted
    EXPECT_EQ(Item(dialog, "gamma")->checkState(), Qt::Checked);
    EXPECT_EQ(Item(dialog, "alpha")->checkState(), Qt::Unchecked);
    EXPECT_EQ(Item(dialog, "beta")->checkState(), Qt::Checked);
    EXPECT_TRUE(dialog.TagCheck()->isChecked());
    EXPECT_TRUE(dialog.TagList()->isEnabled());

    Item(dialog, "gamma")->setCheckState(Qt::Unchecked);
    Item(dialog, "alpha")->setCheckState(Qt::Checked);
    dialog.accept();
    EXPECT_TRUE(dialog.GetFilter().tagFilter);
    EXPECT_EQ(dialog.GetFilter().tagMask, 0b110u);
    EXPECT_FALSE(dialog.GetFilter().levelFilter);
}

TEST(LogFilterDlg, NothingCheckedGivesAnEmptyMask)
{
    GuiApp();
    const std::deque<std::string> tags{"alpha"};
    LogFilterDlg dialog(tags, LogViewFilter{});
    EXPECT_FALSE(dialog.TagList()->isEnabled());
    dialog.TagCheck()->setChecked(true);
    EXPECT_TRUE(dialog.TagList()->isEnabled());
    dialog.accept();
    EXPECT_TRUE(dialog.GetFilter().tagFilter);
    EXPECT_EQ(dialog.GetFilter().tagMask, 0u);
    EXPECT_FALSE(dialog.GetFilter().Passes(2, ~std::uint64_t{0}));
}

TEST(LogFilterDlg, WithoutTagsThePlaceholderShowsAndTheBoxIsOff)
{
    GuiApp();
    const std::deque<std::string> tags;
    LogViewFilter filter;
    filter.tagFilter = true;
    LogFilterDlg dialog(tags, filter);
    ASSERT_EQ(dialog.TagList()->count(), 1);
    EXPECT_EQ(dialog.TagList()->item(0)->text(), QStringLiteral("(no tagged output found)"));
    EXPECT_FALSE(dialog.TagCheck()->isChecked());
    EXPECT_FALSE(dialog.TagCheck()->isEnabled());
    dialog.accept();
    EXPECT_FALSE(dialog.GetFilter().tagFilter);
    EXPECT_EQ(dialog.GetFilter().tagMask, 0u);
}
} // namespace
} // namespace zyn::test
