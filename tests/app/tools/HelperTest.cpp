#include "app/SpineFixture.h"

#include "log/core/ILogHost.h"
#include "log/streams/tostream.h"
#include "platform/gui/RegisteredMessages.h"
#include "project/QVProject.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QTreeWidget>
#include <QTreeWidgetItem>

using namespace spine_test;
using ::testing::ElementsAre;

TEST_F(SpineTest, TheHelperIsReachableWhileTheApplicationLives)
{
    EXPECT_EQ(GetHelper(), nullptr);
    Make();
    EXPECT_EQ(GetHelper(), &app->GetHelper());
    EXPECT_EQ(zyn::GetLogHost(), &app->GetHelper());
    EXPECT_EQ(CProjMgrApp::Get(), app.get());
    app.reset();
    EXPECT_EQ(GetHelper(), nullptr);
    EXPECT_EQ(zyn::GetLogHost(), nullptr);
    EXPECT_EQ(CProjMgrApp::Get(), nullptr);
}

TEST_F(SpineTest, HelperCopesWithoutMainFrame)
{
    Make();
    Helper& helper = app->GetHelper();
    EXPECT_EQ(helper.GetOutputPane("Any"), nullptr);
    helper.ShowOutputPane("Any");
    EXPECT_EQ(helper.GetOutputPaneSetting("Any"), 2);
    EXPECT_EQ(helper.SetOutputPaneSetting("Any", 5), 2);
    helper.UpdateToolTree(nullptr, nullptr, false);
    EXPECT_EQ(helper.GetProjectBar(), nullptr);
    const StatusPaneRecord panes[] = {{100, 0, 10}, {0, 0, 0}};
    helper.SetStatusBarPanes(panes);
    EXPECT_EQ(helper.GetExtraCommandTarget(), nullptr);
    EXPECT_EQ(helper.GetProject(), nullptr);
    EXPECT_EQ(helper.GetEditionCode(), 2);
    EXPECT_FALSE(helper.IsInternalEdition());
    helper.StatusText("nowhere");
    EXPECT_EQ(helper.CurrentProjectDir(), "");
}

TEST_F(SpineTest, OutputPanesAreMadeOnceAndKeepTheirSetting)
{
    Start();
    Helper& helper = app->GetHelper();
    journal.lines.clear();
    QWidget* pane = helper.GetOutputPane("Scratch");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(helper.GetOutputPane("Scratch"), pane);
    EXPECT_THAT(journal.lines, ElementsAre("bar.add(Scratch,-1)"));

    EXPECT_EQ(helper.GetOutputPaneSetting("Other"), 2); // made on the way
    EXPECT_EQ(helper.SetOutputPaneSetting("Other", 7), 2);
    EXPECT_EQ(helper.SetOutputPaneSetting("Other", 1), 7);
    EXPECT_EQ(helper.GetOutputPaneSetting("Other"), 1);

    helper.ShowOutputPane("Other");
    EXPECT_EQ(journal.lines.back(), "bar.select(Other)");
}

TEST_F(SpineTest, StatusBarPanes)
{
    Start();
    Helper& helper = app->GetHelper();
    FakeStatusBar& bar = frame->statusBar;

    helper.SetStatusBarPanes(nullptr); // no custom panes yet: nothing changes
    EXPECT_EQ(bar.setCount, 0);

    const StatusPaneRecord panes[] = {{3001, 0x100, 80}, {3002, 0x200, 0}, {0, 0, 0}};
    helper.SetStatusBarPanes(panes);
    EXPECT_THAT(bar.ids, ElementsAre(0u, 3001u, 3002u, 0xE701u, 0xE702u, 0xE703u));
    EXPECT_EQ(bar.info[1].id, 3001u);
    EXPECT_EQ(bar.info[1].style, 0x100u);
    EXPECT_EQ(bar.info[1].width, 80);
    EXPECT_EQ(bar.info[2].style, 0x200u);
    EXPECT_EQ(bar.info[2].width, -1); // width 0: only the style is set

    const StatusPaneRecord none[] = {{0, 0, 0}};
    helper.SetStatusBarPanes(none);
    EXPECT_THAT(bar.ids, ElementsAre(0u, 0xE701u, 0xE702u, 0xE703u));
    helper.SetStatusBarPanes(nullptr);
    EXPECT_EQ(bar.setCount, 2);
}

TEST_F(SpineTest, UpdateToolTreeRestoresTheSelectionUnlessAskedToKeepTheNewOne)
{
    Start();
    frame->tree = std::make_unique<QTreeWidget>();
    auto* first = new QTreeWidgetItem(frame->tree.get(), QStringList{"first"});
    auto* second = new QTreeWidgetItem(frame->tree.get(), QStringList{"second"});
    frame->onRefresh = [&] { frame->tree->setCurrentItem(second); };
    Helper& helper = app->GetHelper();

    frame->tree->setCurrentItem(first);
    helper.UpdateToolTree(Tool("ToolA"), "Page", false);
    EXPECT_EQ(frame->tree->currentItem(), first);
    EXPECT_EQ(journal.lines.back(), "frame.RefreshToolTree(project,ToolA,Page)");

    frame->tree->setCurrentItem(first);
    helper.UpdateToolTree(Tool("ToolA"), "Page", true);
    EXPECT_EQ(frame->tree->currentItem(), second);

    // A refresh that rebuilds the items leaves nothing to restore.
    frame->tree->setCurrentItem(first);
    frame->onRefresh = [&]
    {
        frame->tree->clear();
        new QTreeWidgetItem(frame->tree.get(), QStringList{"rebuilt"});
    };
    helper.UpdateToolTree(nullptr, nullptr, false);
    EXPECT_EQ(frame->tree->topLevelItemCount(), 1);
}

TEST_F(SpineTest, ExtraCommandTargetAndPreTranslateHooks)
{
    Start();
    Helper& helper = app->GetHelper();
    zyn::CommandTarget target;
    helper.SetExtraCommandTarget(&target);
    EXPECT_EQ(helper.GetExtraCommandTarget(), &target);
    helper.SetExtraCommandTarget(nullptr);
    EXPECT_EQ(frame->extraTarget, nullptr);

    const std::uint32_t message = zyn::RegisterWindowMessage("SpineTestMessage");
    std::vector<std::uintptr_t> seen;
    helper.RegisterPreTranslateHook(message,
                                    [&](const zyn::RegisteredMessageEvent& event, QObject*)
                                    {
                                        seen.push_back(event.wParam());
                                        return true;
                                    });
    ASSERT_TRUE(zyn::PostRegisteredMessage(nullptr, message, 11));
    QCoreApplication::processEvents();
    helper.RegisterPreTranslateHook(message, nullptr);
    ASSERT_TRUE(zyn::PostRegisteredMessage(nullptr, message, 12));
    QCoreApplication::processEvents();
    EXPECT_THAT(seen, ElementsAre(11u));
}

TEST_F(SpineTest, HelperIsTheLogCoresHost)
{
    zyn::test::TempDir folder;
    hooks.createProject = [&]
    {
        auto project = std::make_unique<QVProject>();
        project->SetDirectory(CString(folder.path().string()));
        return project;
    };
    Start();
    journal.lines.clear();

    tostream stream("SpineTestChannel");
    stream << "first line" << std::endl;
    EXPECT_TRUE(journal.Has("bar.add(SpineTestChannel,-1)"));

    app->GetHelper().StatusText("Log file reset");
    EXPECT_EQ(journal.lines.back(), "frame.status(Log file reset)");
    EXPECT_EQ(app->GetHelper().CurrentProjectDir(), CString(folder.path().string()) + "/");
}

TEST_F(SpineTest, UnloadAndActiveThroughTheHelper)
{
    Start();
    Helper& helper = app->GetHelper();
    EXPECT_TRUE(helper.IsToolActive(Tool("ToolA")));
    helper.UnloadTool(Tool("ToolA"));
    tools.erase("ToolA");
    EXPECT_EQ(app->GetToolInfos().size(), 2u);
    EXPECT_EQ(helper.GetProject(), app->GetProject());
}
