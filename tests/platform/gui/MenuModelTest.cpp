/*
 * Builds a menu bar from a nested item model and follows it through its use: first the texts and
 * states the model gives, then the update pass that opening a menu sets off, then triggered
 * actions reaching handlers by command id, and last a second population of the same bar. One
 * command target both receives the triggers and decides the enabled states, so handlers added
 * between the steps change what the next step sees.
 */
#include "platform/gui/CommandActions.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/MenuModel.h"
#include "support/GuiApplication.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <vector>

namespace
{
using zyn::MenuItem;

TEST(MenuModel, BarBuiltFromTheModelRoutesAndUpdatesById)
{
    zyn::test::EnsureApplication();
    std::vector<std::uint32_t> ran;
    zyn::CommandTarget root;
    root.OnCommand(57600, [&] { ran.push_back(57600); });
    // The Recent item 57616 has no handler of its own; the range serves it and is passed the id,
    // which is how 57616 gets into the list.
    root.OnCommandRange(57616, 57631, [&](std::uint32_t id) { ran.push_back(id); });
    root.OnCommand(57664, [&] { ran.push_back(57664); });

    MenuItem grayed = MenuItem::Command(57603, "&Save");
    grayed.grayed = true;
    MenuItem checked = MenuItem::Command(59393, "&Status Bar");
    checked.checked = true;
    const zyn::MenuModel model({
        MenuItem::Popup("&File", {MenuItem::Command(57600, "&New\tCtrl+N"), MenuItem::Command(57601, "&Open..."),
                                  grayed, MenuItem::Separator(),
                                  MenuItem::Popup("Recent", {MenuItem::Command(57616, "1 a.project")})}),
        MenuItem::Popup("&View", {checked}),
        MenuItem::Command(57664, "&About"),
    });

    QMenuBar bar;
    QObject context;
    model.Populate(bar, root, &context);
    const QList<QAction*> top = bar.actions();
    ASSERT_EQ(top.size(), 3);
    ASSERT_NE(top[0]->menu(), nullptr);
    EXPECT_EQ(top[0]->text(), "&File");
    QMenu* file = top[0]->menu();
    ASSERT_EQ(file->actions().size(), 5);
    EXPECT_EQ(file->actions()[0]->text(), "&New\tCtrl+N");
    // Read before the menu opens, while the model's grayed flag still decides; the update pass
    // below overrides it.
    EXPECT_FALSE(file->actions()[2]->isEnabled());
    EXPECT_TRUE(file->actions()[3]->isSeparator());
    EXPECT_TRUE(zyn::FindCommandAction(*top[1]->menu(), 59393)->isChecked());
    EXPECT_EQ(zyn::CommandIdOf(*top[2]), 57664u);

    // Opening the menu runs the update pass: no handler, disabled; a handler
    // anywhere on the route, enabled (also the item the model grayed).
    root.OnCommand(57603, [] {});
    emit file->aboutToShow();
    EXPECT_TRUE(zyn::FindCommandAction(*file, 57600)->isEnabled());
    EXPECT_FALSE(zyn::FindCommandAction(*file, 57601)->isEnabled());
    EXPECT_TRUE(zyn::FindCommandAction(*file, 57603)->isEnabled());

    // 57616 sits in the Recent submenu, so this lookup from the File menu must go down into nested
    // menus.
    zyn::FindCommandAction(*file, 57616)->trigger();
    zyn::FindCommandAction(*file, 57600)->trigger();
    top[2]->trigger();
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{57616, 57600, 57664}));

    // Populating again replaces the bar's contents.
    zyn::MenuModel({MenuItem::Popup("&Help", {})}).Populate(bar, root, &context);
    ASSERT_EQ(bar.actions().size(), 1);
    EXPECT_EQ(bar.actions()[0]->text(), "&Help");
}
} // namespace
