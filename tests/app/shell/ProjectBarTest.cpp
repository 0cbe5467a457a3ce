#include "app/ShellFixture.h"

#include "app/shell/QVOutputBar.h"
#include "app/tools/GuiPageRegistry.h"

#include <QTabBar>
#include "app/tools/ProjectTreeListener.h"
#include "app/shell/QVProjectBar.h"
#include "app/tools/ToolInfo.h"
#include "app/tools/ToolTree.h"
#include "support/GuiApplication.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>

#include <string>
#include <vector>

using namespace shelltest;

namespace
{
std::vector<std::string> Children(const QTreeWidgetItem* item)
{
    std::vector<std::string> texts;
    for (int i = 0; item && i < item->childCount(); ++i)
        texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
}

std::vector<std::string> TopLevel(const QTreeWidget& tree)
{
    std::vector<std::string> texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts.push_back(tree.topLevelItem(i)->text(0).toStdString());
    return texts;
}

// Records the pages the tree asks for, refreshing the tree meanwhile as a
// selection view does.
class PageListener : public ProjectTreeListener
{
public:
    explicit PageListener(QVTool* tool) : m_tool(tool) {}
    bool OnProjectTreeSelect(const char* pageName) override
    {
        selected.push_back(pageName);
        selectingSeen = ToolTree::IsSelecting();
        if (Helper* helper = GetHelper())
            helper->UpdateToolTree(m_tool, "no such page", true);
        return true;
    }
    std::vector<std::string> selected;
    bool selectingSeen = false;

private:
    QVTool* m_tool;
};

class ProjectBarTabs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zyn::test::EnsureApplication();
        bar = QVProjectBar::GetInstance();
    }
    void TearDown() override { QVProjectBar::DestroyInstance(); }
    QVProjectBar* bar = nullptr;
};
} // namespace

TEST_F(ProjectBarTabs, RemovingTheSelectedTabSelectsTheFirstAndOtherwiseKeepsTheSelection)
{
    QLabel first(QStringLiteral("first page"));
    QLabel second(QStringLiteral("second page"));
    TabInfo one(&first, "One");
    TabInfo two(&second, "Two");
    bar->AddTab(&one);
    bar->AddTab(&two);
    QTabBar* tabs = bar->GetTabCtrl();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Tools"));
    EXPECT_EQ(tabs->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(tabs->shape(), QTabBar::RoundedSouth);

    bar->SelectTab(&two);
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(bar->GetCurrentTab(), &two);

    bar->RemoveTab(&one); // not the selected one: "Two" stays selected
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(bar->GetCurrentTab(), &two);

    bar->RemoveTab(&two); // the selected one: back to the first tab
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(bar->GetCurrentTab()->GetText(), CString("Tools"));
    // The tools' windows are handed back, not deleted with the bar.
    EXPECT_EQ(second.parentWidget(), nullptr);
}

TEST_F(ProjectBarTabs, RemovingTheSelectedMiddleTabSelectsTheFirstNotItsNeighbour)
{
    QLabel first(QStringLiteral("first page"));
    QLabel second(QStringLiteral("second page"));
    TabInfo one(&first, "One");
    TabInfo two(&second, "Two");
    bar->AddTab(&one);
    bar->AddTab(&two);
    QTabBar* tabs = bar->GetTabCtrl();
    bar->SelectTab(&one);
    ASSERT_EQ(tabs->currentIndex(), 1);

    // Left alone, the tab bar would move on to the right-hand neighbour "Two".
    bar->RemoveTab(&one);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(bar->GetCurrentTab()->GetText(), CString("Tools"));
    bar->RemoveTab(&two); // the bar outlives the tabs of this test
}

TEST_F(ProjectBarTabs, DroppedFilesAreOpenedInOrderAndOverlongPathsAreLeftOut)
{
    std::vector<std::string> opened;
    QVProjectBar::SetOpenFileHandler([&](const CString& path) { opened.push_back(path.str()); });
    struct Uninstall
    {
        ~Uninstall() { QVProjectBar::SetOpenFileHandler({}); }
    } uninstall;

    const QString longest = QStringLiteral("/") + QString(258, QLatin1Char('a')); // 259 characters
    const QString tooLong = longest + QLatin1Char('b');
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/b.project")), QUrl::fromLocalFile(tooLong),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/a.project")), QUrl::fromLocalFile(longest)});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(bar)->event(&drop); // as the drag machinery delivers it
    EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/b.project", "/tmp/a.project", longest.toStdString()}));
}

using ToolTreeTest = ShellTest;

TEST_F(ToolTreeTest, ShowsTheActiveToolsAndTheNoProjectText)
{
    StartShell({"Alpha", "Beta", "Gamma"});
    QTreeWidget& tree = *Frame().GetToolTree();
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("ZYN Quillane\u2122 Plen"));
    EXPECT_EQ(Children(tree.topLevelItem(0)), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());

    Frame().RefreshToolTree(false, nullptr, nullptr);
    EXPECT_EQ(TopLevel(tree), (std::vector<std::string>{"No project open", "", "(Use the File menu to",
                                                        "create a new project or", "open an existing one)"}));
    for (ToolInfo* info : App().GetToolInfos())
        EXPECT_EQ(info->treeItem, nullptr);
    Frame().RefreshToolTree(true, nullptr, nullptr);
    EXPECT_EQ(Children(tree.topLevelItem(0)), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(ToolTreeTest, DeactivatedToolsGoAndComeBackInTheirPlace)
{
    StartShell({"Alpha", "Beta", "Gamma"});
    QTreeWidget& tree = *Frame().GetToolTree();
    QTreeWidgetItem* alpha = tree.topLevelItem(0)->child(0);

    App().SetToolActive(Tool("Beta"), 0);
    Frame().RefreshToolTree(true, nullptr, nullptr);
    EXPECT_EQ(Children(tree.topLevelItem(0)), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(tree.topLevelItem(0)->child(0), alpha) << "an incremental update keeps the other items";

    QVTool* beta = App().GetToolInfos()[1]->GetTool();
    App().SetToolActive(beta, 1);
    Frame().RefreshToolTree(true, nullptr, nullptr);
    EXPECT_EQ(Children(tree.topLevelItem(0)), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(ToolTreeTest, StateImageFollowsTheToolsFlags)
{
    StartShell({"Alpha"});
    QTreeWidgetItem* item = Frame().GetToolTree()->topLevelItem(0)->child(0);
    QVTool* tool = Tool("Alpha");
    auto state = [&] { return item->data(0, ToolInfo::kTreeStateRole).toInt(); };
    EXPECT_EQ(state(), 1);
    App().SetToolModified(tool, 1);
    EXPECT_EQ(state(), 2);
    App().SetToolStatusFlag(tool, 1);
    EXPECT_EQ(state(), 4);
    App().SetToolModified(tool, 0);
    EXPECT_EQ(state(), 3);
    App().SetToolStatusFlag(tool, 0);
    EXPECT_EQ(state(), 1);
}

TEST_F(ToolTreeTest, PagesAreListedInRegistrationOrderAndSortingTwiceRestoresIt)
{
    StartShell({"Alpha"});
    QVTool* tool = Tool("Alpha");
    PageListener listener(tool);
    ASSERT_TRUE(RegisterPageListener(tool, &listener));
    EXPECT_FALSE(RegisterPageListener(tool, &listener));
    for (const char* name : {"Zeta", "Beta page", "Zeta", "Alpha page"})
        AddPageName(tool, name);
    Frame().RefreshToolTree(true, nullptr, nullptr);
    QTreeWidget& tree = *Frame().GetToolTree();
    QTreeWidgetItem* toolItem = tree.topLevelItem(0)->child(0);
    EXPECT_EQ(Children(toolItem), (std::vector<std::string>{"Zeta", "Beta page", "Zeta", "Alpha page"}));

    RemovePageName(tool, "Zeta"); // the first of the two
    Frame().RefreshToolTree(true, nullptr, nullptr);
    EXPECT_EQ(Children(toolItem), (std::vector<std::string>{"Beta page", "Zeta", "Alpha page"}));

    auto doubleClick = [&]
    {
        tree.scrollToItem(toolItem);
        const QPoint at = tree.visualItemRect(toolItem).center();
        QMouseEvent press(QEvent::MouseButtonDblClick, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &press);
    };
    doubleClick();
    EXPECT_EQ(Children(toolItem), (std::vector<std::string>{"Alpha page", "Beta page", "Zeta"}));
    doubleClick();
    EXPECT_EQ(Children(toolItem), (std::vector<std::string>{"Beta page", "Zeta", "Alpha page"}));
    EXPECT_TRUE(UnregisterPageListener(tool));
    EXPECT_EQ(toolItem->childCount(), 0) << "unregistering refreshes the tree";
    zyn::test::RunEventLoopFor(20); // the activations the double-clicks posted
}

TEST_F(ToolTreeTest, ActivatingAPageShowsTheToolAndAsksItsListenerWhileRefreshesWait)
{
    StartShell({"Alpha", "Beta"});
    QVTool* tool = Tool("Alpha");
    PageListener listener(tool);
    RegisterPageListener(tool, &listener);
    AddPageName(tool, "Registers");
    AddPageName(tool, "Alpha"); // a page named as its tool
    Frame().RefreshToolTree(true, nullptr, nullptr);
    ToolTree& tree = *static_cast<ToolTree*>(Frame().GetToolTree());
    QTreeWidgetItem* toolItem = tree.topLevelItem(0)->child(0);
    QTreeWidgetItem* page = toolItem->child(0);

    tree.PostActivate(page);
    EXPECT_TRUE(listener.selected.empty()) << "activation waits for the posted message";
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return !listener.selected.empty(); }));
    EXPECT_EQ(listener.selected, std::vector<std::string>{"Registers"});
    EXPECT_TRUE(listener.selectingSeen);
    EXPECT_FALSE(ToolTree::IsSelecting());
    EXPECT_EQ(tree.currentItem(), page) << "the refresh asked for during the selection was ignored";
    EXPECT_EQ(toolItem->child(0), page);
    EXPECT_EQ(static_cast<FakeTool*>(tool)->showCalls, 1);
    QTabBar* panes = Frame().GetQVOutputBar()->GetTabBar();
    EXPECT_EQ(panes->tabText(panes->currentIndex()), QStringLiteral("Alpha"));

    // A name equal to the tool's selects the tool's own item.
    Frame().RefreshToolTree(true, tool, "Alpha");
    EXPECT_EQ(tree.currentItem(), toolItem);
    UnregisterPageListener(tool);
}

TEST_F(ToolTreeTest, APageAddedAndRefreshedDuringTheSelectionWaitsForTheNextRefresh)
{
    StartShell({"Alpha"});
    QVTool* tool = Tool("Alpha");
    // A listener that grows the tool's page list and asks for a refresh while
    // the tree is still inside the selection of the page it was handed.
    struct GrowingListener : ProjectTreeListener
    {
        QVTool* tool = nullptr;
        bool OnProjectTreeSelect(const char*) override
        {
            AddPageName(tool, "Added");
            GetHelper()->UpdateToolTree(tool, "Added", true);
            return true;
        }
    } listener;
    listener.tool = tool;
    RegisterPageListener(tool, &listener);
    AddPageName(tool, "Registers");
    Frame().RefreshToolTree(true, nullptr, nullptr);
    ToolTree& tree = *static_cast<ToolTree*>(Frame().GetToolTree());
    QTreeWidgetItem* toolItem = tree.topLevelItem(0)->child(0);
    QTreeWidgetItem* page = toolItem->child(0);

    tree.PostActivate(page);
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return !ToolTree::IsSelecting() && tree.currentItem() == page; }));
    zyn::test::RunEventLoopFor(20);
    // The selected item survived: the refresh inside the selection did not rebuild the pages under it.
    EXPECT_EQ(Children(toolItem), std::vector<std::string>{"Registers"});
    EXPECT_EQ(toolItem->child(0), page);
    EXPECT_EQ(tree.currentItem(), page);

    Frame().RefreshToolTree(true, nullptr, nullptr);
    EXPECT_EQ(Children(toolItem), (std::vector<std::string>{"Registers", "Added"}));
    UnregisterPageListener(tool);
}

TEST_F(ToolTreeTest, AClickAndTheEnterKeyActivateThroughThePostedMessage)
{
    StartShell({"Alpha"});
    QVTool* tool = Tool("Alpha");
    PageListener listener(tool);
    RegisterPageListener(tool, &listener);
    AddPageName(tool, "One");
    AddPageName(tool, "Two");
    Frame().RefreshToolTree(true, nullptr, nullptr);
    Frame().show();
    ToolTree& tree = *static_cast<ToolTree*>(Frame().GetToolTree());
    QTreeWidgetItem* toolItem = tree.topLevelItem(0)->child(0);
    toolItem->setExpanded(true);

    auto click = [&](QTreeWidgetItem* item)
    {
        tree.scrollToItem(item);
        const QPoint at = tree.visualItemRect(item).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        {
            QMouseEvent event(type, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(tree.viewport(), &event);
        }
    };
    click(toolItem->child(0));
    EXPECT_TRUE(listener.selected.empty()) << "the click's own handling ends first";
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return listener.selected.size() == 1; }));
    EXPECT_EQ(listener.selected.back(), "One");

    tree.setCurrentItem(toolItem->child(1));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&tree, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the tree keeps the Enter key";
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return listener.selected.size() == 2; }));
    EXPECT_EQ(listener.selected.back(), "Two");
    EXPECT_EQ(static_cast<FakeTool*>(tool)->showCalls, 2);
    UnregisterPageListener(tool);
}

TEST_F(ToolTreeTest, AToolThatCannotShowGetsTheLowResourcesBox)
{
    StartShell({"Alpha"});
    Tool("Alpha")->showResult = false;
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    ToolTree& tree = *static_cast<ToolTree*>(Frame().GetToolTree());
    tree.PostActivate(tree.topLevelItem(0)->child(0));
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return !boxes.shown().empty(); }));
    EXPECT_EQ(
        boxes.shown()[0].text,
        CString("Alpha could not open because this system\nis running low on resources.\n\nClosing other "
                "applications may free enough\nresources to continue, otherwise you may need\nto restart "
                "this computer."));
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 1);
}
