#include "app/ShellFixture.h"

#include "app/tools/CSelectionPage.h"
#include "app/tools/CSelectionView.h"
#include "app/tools/GuiPageRegistry.h"
#include "app/tools/ToolTree.h"
#include "support/GuiApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <stdexcept>
#include <string>
#include <vector>

using namespace shelltest;

namespace
{
// A page that records what the view tells it.
class TestPage : public CSelectionPage
{
public:
    explicit TestPage(const char* caption, QSize size = QSize(200, 150))
        : CSelectionPage(caption), m_size(size)
    {
    }

    void OnUpdate(zyn::View*, std::intptr_t hint, zyn::HintObject*) override { updates.push_back(hint); }
    void OnActivate(bool active) override { activations.push_back(active); }
    bool IsDeferred() const override { return deferred; }

    std::vector<std::intptr_t> updates;
    std::vector<bool> activations;
    bool canLeave = true;
    bool deferred = true;
    bool throwOnInit = false;
    int created = 0;

protected:
    void OnInitDialog(QWidget& panel) override
    {
        if (throwOnInit)
            throw std::runtime_error("no controls");
        ++created;
        auto* layout = new QVBoxLayout(&panel);   // owned by the panel
        layout->addWidget(new QLineEdit(&panel)); // owned by the panel
        panel.setFixedSize(m_size);
    }
    bool UpdateData(bool) override { return canLeave; }

private:
    QSize m_size;
};

struct AppReady
{
    AppReady() { zyn::test::EnsureApplication(); }
};

struct ListView : AppReady
{
    ListView()
    {
        view.resize(500, 300);
        for (TestPage* page : {&one, &two, &three})
            view.AddPage(page);
        view.OnInitialUpdate();
    }
    TestPage one{"One"};
    TestPage two{"Two"};
    TestPage three{"Three"};
    CSelectionView view;
};

std::vector<std::string> ListTexts(const QListWidget& list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.count(); ++i)
        texts.push_back(list.item(i)->text().toStdString());
    return texts;
}
} // namespace

TEST(SelectionView, ListsThePagesAndCreatesOnlyTheFirstAtTheStart)
{
    ListView f;
    ASSERT_NE(f.view.GetList(), nullptr);
    EXPECT_EQ(ListTexts(*f.view.GetList()), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(f.view.GetCurrentPage(), &f.one);
    EXPECT_EQ(f.view.GetList()->currentRow(), 0);
    EXPECT_NE(f.one.GetWindow(), nullptr);
    EXPECT_EQ(f.two.GetWindow(), nullptr) << "deferred pages wait for their first selection";
    // The page rectangle: right of the list (3 margins and the list width).
    EXPECT_EQ(f.view.GetPageRect(), QRect(QPoint(130, 10), QPoint(489, 289)));
    EXPECT_EQ(f.one.GetWindow()->geometry(), f.view.GetPageRect());
    EXPECT_EQ(f.one.activations, std::vector<bool>{true});

    EXPECT_FALSE(f.view.SelectPage(0, true)) << "the current page";
    EXPECT_FALSE(f.view.SelectPage(3, true));
    EXPECT_FALSE(f.view.SelectPage(-1, true));
    EXPECT_EQ(f.one.activations, std::vector<bool>{true});
}

TEST(SelectionView, APageThatWillNotBeLeftKeepsTheViewAndTheListSnapsBack)
{
    ListView f;
    f.one.canLeave = false;
    f.view.GetList()->setCurrentRow(1); // the user picks "Two"
    EXPECT_EQ(f.view.GetCurrentPage(), &f.one);
    EXPECT_EQ(f.view.GetList()->currentRow(), 0);
    EXPECT_EQ(f.two.GetWindow(), nullptr);
    EXPECT_FALSE(f.view.CanClose());

    f.one.canLeave = true;
    f.view.GetList()->setCurrentRow(1);
    EXPECT_EQ(f.view.GetCurrentPage(), &f.two);
    ASSERT_NE(f.two.GetWindow(), nullptr);
    EXPECT_TRUE(f.one.GetWindow()->isHidden());
    EXPECT_FALSE(f.two.GetWindow()->isHidden());
    EXPECT_EQ(f.one.activations, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.two.activations, std::vector<bool>{true});
    EXPECT_TRUE(f.view.CanClose());
    EXPECT_EQ(f.two.activations, (std::vector<bool>{true, false}));
}

TEST(SelectionView, UpdatesForPagesNotYetCreatedWaitOnceEachAndArriveInOrder)
{
    ListView f;
    f.view.OnUpdate(nullptr, 5, nullptr);
    f.view.OnUpdate(nullptr, 5, nullptr);
    f.view.OnUpdate(nullptr, 6, nullptr);
    // The initial update (hint 0) came first, to every page.
    EXPECT_EQ(f.one.updates, (std::vector<std::intptr_t>{0, 5, 5, 6}))
        << "a page with a window gets each at once";
    EXPECT_TRUE(f.three.updates.empty());
    EXPECT_EQ(f.view.PendingUpdateCount(), 6u); // 0, 5 and 6 for "Two" and for "Three"

    ASSERT_TRUE(f.view.SelectPage(2, true));
    EXPECT_EQ(f.three.updates, (std::vector<std::intptr_t>{0, 5, 6}));
    EXPECT_EQ(f.view.PendingUpdateCount(), 3u);
    EXPECT_TRUE(f.two.updates.empty());
}

TEST(SelectionView, ACreationFailureShowsTheMessageAndGoesOnToTheCaller)
{
    ListView f;
    f.two.throwOnInit = true;
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    EXPECT_THROW(f.view.SelectPage(1, true), std::runtime_error);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, CString("Error in OnCreate() or OnInitDialog() in GUI page Two"));
    EXPECT_EQ(f.two.GetWindow(), nullptr);

    f.two.throwOnInit = false;
    f.view.SelectPage(0, true); // back to the page the failure left current
    EXPECT_TRUE(f.view.SelectPage(1, true));
    EXPECT_EQ(f.two.created, 1);
}

TEST(SelectionView, WithoutDeferredCreationEveryPageIsCreatedAtTheStart)
{
    zyn::test::EnsureApplication();
    TestPage one("One");
    TestPage two("Two");
    TestPage eager("Eager");
    eager.deferred = false;
    {
        CSelectionView view;
        view.AddPage(&one);
        view.AddPage(&two);
        view.AddPage(&eager);
        view.OnInitialUpdate();
        EXPECT_EQ(two.GetWindow(), nullptr);
        EXPECT_NE(eager.GetWindow(), nullptr) << "a page that is not deferred is created at once";
    }
    TestPage a("A");
    TestPage b("B");
    CSelectionView view;
    view.SetDeferredCreation(false);
    view.AddPage(&a);
    view.AddPage(&b);
    view.OnInitialUpdate();
    EXPECT_NE(b.GetWindow(), nullptr);
    EXPECT_EQ(b.GetName(), CString("B"));
}

TEST(SelectionView, PagesThatWillNotShowAreLeftOut)
{
    class Hidden : public TestPage
    {
    public:
        Hidden() : TestPage("Hidden") {}
        bool CanShow() override { return show; }
        bool show = true;
    };
    zyn::test::EnsureApplication();
    TestPage one("One");
    Hidden hidden;
    CSelectionView view;
    view.AddPage(&one);
    view.AddPage(&hidden); // accepted now, dropped at the initial update
    hidden.show = false;
    view.OnInitialUpdate();
    EXPECT_EQ(view.GetPages(), std::vector<CSelectionPage*>{&one});
    EXPECT_EQ(view.GetList()->count(), 1);
    EXPECT_FALSE(view.AddPage(&hidden));
    EXPECT_FALSE(view.AddPage(nullptr));
}

TEST(SelectionPage, TheCaptionIsTheNameBeforeTheWindowExists)
{
    zyn::test::EnsureApplication();
    TestPage page("Timing");
    EXPECT_EQ(page.GetName(), CString("Timing"));
    EXPECT_EQ(page.GetWindow(), nullptr);
}

TEST(SelectionPage, OneWheelNotchScrollsThreeLinesOfTenPixels)
{
    zyn::test::EnsureApplication();
    const int previous = QApplication::wheelScrollLines();
    QApplication::setWheelScrollLines(3);
    TestPage big("Big", QSize(300, 1000));
    CSelectionView view;
    view.resize(500, 300);
    view.AddPage(&big);
    view.OnInitialUpdate();
    view.show();
    ASSERT_NE(big.GetWindow(), nullptr);
    EXPECT_EQ(big.GetNaturalSize(), QSize(300, 1000));

    big.Wheel(-120); // one notch towards the user: down
    EXPECT_EQ(big.GetScrollPosition().y(), 30);
    big.Wheel(-240);
    EXPECT_EQ(big.GetScrollPosition().y(), 90);
    big.Wheel(120);
    EXPECT_EQ(big.GetScrollPosition().y(), 60);
    big.Wheel(1200); // past the top: clamped
    EXPECT_EQ(big.GetScrollPosition().y(), 0);
    QApplication::setWheelScrollLines(previous);
}

using SelectionViewTree = ShellTest;

TEST_F(SelectionViewTree, PagesAreListedUnderTheToolAndPickedFromTheTree)
{
    StartShell({"Alpha"});
    QVTool* tool = Tool("Alpha");
    TestPage one("One");
    TestPage two("Two");
    QTreeWidget& tree = *Frame().GetToolTree();
    {
        CSelectionView view;
        view.SetToolTreeMode(tool);
        EXPECT_EQ(view.GetList(), nullptr);
        view.AddPage(&one);
        view.AddPage(&two);
        view.resize(400, 300);
        view.OnInitialUpdate();
        EXPECT_EQ(view.GetPageRect().left(), 10);

        QTreeWidgetItem* toolItem = tree.topLevelItem(0)->child(0);
        ASSERT_EQ(toolItem->childCount(), 2);
        EXPECT_EQ(toolItem->child(0)->text(0), QStringLiteral("One"));
        EXPECT_EQ(tree.currentItem(), toolItem->child(0)) << "the first page is selected in the tree";

        static_cast<ToolTree&>(tree).PostActivate(toolItem->child(1));
        ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return view.GetCurrentPage() == &two; }));
        EXPECT_EQ(tree.currentItem(), toolItem->child(1));
        EXPECT_FALSE(view.OnProjectTreeSelect("Three"));

        view.RemovePage(&one);
        EXPECT_EQ(toolItem->childCount(), 1);
    }
    // The view's end takes its pages out of the tree.
    EXPECT_EQ(FindPageRecord(tool), nullptr);
    EXPECT_EQ(tree.topLevelItem(0)->child(0)->childCount(), 0);
}

TEST(SelectionView, ActivationGivesTheFocusBackWhereItWasAndTellsTheCurrentPage)
{
    ListView f;
    f.view.show();
    f.view.activateWindow();
    QApplication::setActiveWindow(&f.view);
    f.one.activations.clear();

    // The first activation puts the focus on the list.
    f.view.OnActivateView(true, &f.view, nullptr);
    ASSERT_TRUE(
        zyn::test::RunEventLoopUntil([&] { return QApplication::focusWidget() == f.view.GetList(); }));
    EXPECT_EQ(f.one.activations, std::vector<bool>{true});

    // Leaving the view remembers the control inside the page that had it.
    QLineEdit* edit = f.one.GetPanel()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return QApplication::focusWidget() == edit; }));
    f.view.OnActivateView(false, nullptr, &f.view);
    EXPECT_EQ(f.one.activations, (std::vector<bool>{true, false}));
    f.view.GetList()->setFocus();
    ASSERT_TRUE(
        zyn::test::RunEventLoopUntil([&] { return QApplication::focusWidget() == f.view.GetList(); }));

    f.view.OnActivateView(true, &f.view, nullptr);
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return QApplication::focusWidget() == edit; }));
    EXPECT_EQ(f.one.activations, (std::vector<bool>{true, false, true}));
}

TEST(SelectionView, TabLeavesThePageAtItsLastStopAndEntersItFromTheList)
{
    zyn::test::EnsureApplication();
    class TwoEdits : public CSelectionPage
    {
    public:
        TwoEdits() : CSelectionPage("Edits") {}
        QLineEdit* first = nullptr;
        QLineEdit* last = nullptr;

    protected:
        void OnInitDialog(QWidget& panel) override
        {
            auto* layout = new QVBoxLayout(&panel); // owned by the panel
            first = new QLineEdit(&panel);          // owned by the panel
            last = new QLineEdit(&panel);           // owned by the panel
            layout->addWidget(first);
            layout->addWidget(last);
        }
    } page;
    CSelectionView view;
    view.resize(400, 300);
    view.AddPage(&page);
    view.OnInitialUpdate();
    view.show();
    view.activateWindow();
    QApplication::setActiveWindow(&view);
    auto tab = [](bool backwards)
    {
        QKeyEvent key(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                      backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &key);
    };

    page.last->setFocus();
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return QApplication::focusWidget() == page.last; }));
    tab(false);
    EXPECT_EQ(QApplication::focusWidget(), view.GetList()) << "past the last stop: back to the view's list";
    tab(false);
    EXPECT_EQ(QApplication::focusWidget(), page.first) << "from the list into the page's first stop";
    tab(false);
    EXPECT_EQ(QApplication::focusWidget(), page.last);
    tab(true);
    EXPECT_EQ(QApplication::focusWidget(), page.first);
    tab(true);
    EXPECT_EQ(QApplication::focusWidget(), view.GetList()) << "before the first stop: back to the view";
}

TEST(SelectionView, KeysInsideAPageAskTheViewFirstThenThePage)
{
    zyn::test::EnsureApplication();
    std::vector<std::string> asked;
    class Page : public TestPage
    {
    public:
        explicit Page(std::vector<std::string>& asked) : TestPage("Keys"), m_asked(asked) {}
        bool PreTranslateMessage(QKeyEvent& key) override
        {
            if (CSelectionPage::PreTranslateMessage(key))
                return true;
            m_asked.push_back("page");
            return key.key() == Qt::Key_F5; // the page takes F5 itself
        }

    private:
        std::vector<std::string>& m_asked;
    } page(asked);
    class View : public CSelectionView
    {
    public:
        explicit View(std::vector<std::string>& asked) : m_asked(asked) {}
        bool PreTranslateMessage(QKeyEvent& key) override
        {
            m_asked.push_back("view");
            return key.key() == Qt::Key_F4;
        }

    private:
        std::vector<std::string>& m_asked;
    } view(asked);
    view.AddPage(&page);
    view.OnInitialUpdate();
    view.show();
    QLineEdit* edit = page.GetPanel()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);

    struct Case
    {
        Qt::Key key;
        std::vector<std::string> asked;
        bool reachesTheControl;
    } cases[] = {{Qt::Key_F4, {"view"}, false},
                 {Qt::Key_F5, {"view", "page"}, false},
                 {Qt::Key_A, {"view", "page"}, true}};
    for (const Case& c : cases)
    {
        asked.clear();
        edit->clear();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier,
                        c.key == Qt::Key_A ? QStringLiteral("a") : QString());
        QApplication::sendEvent(edit, &press);
        EXPECT_EQ(asked, c.asked) << c.key;
        EXPECT_EQ(edit->text() == QStringLiteral("a"), c.reachesTheControl) << c.key;
    }
    // Outside the page only the view is asked.
    asked.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
    QApplication::sendEvent(view.GetList(), &press);
    EXPECT_EQ(asked, std::vector<std::string>{"view"});
}
