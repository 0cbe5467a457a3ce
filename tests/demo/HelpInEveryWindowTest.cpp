// F1 in every window of the suite opens the shipped help, also in the
// Projector Control window, whose merged menu bar has no Help menu; and the
// page it opens leads to the contents, which the help says is the way there.
#include "app/RecordingOpener.h"
#include "app/help/ContextHelpMode.h"
#include "app/help/HelpAssistDlg.h"
#include "app/shell/CMainFrame.h"
#include "flash/loader/ProjMgrIF.h"
#include "flash/vesk/VeskLoaderTool.h"
#include "flash/vesk/VeskLoaderView.h"
#include "platform/gui/Document.h"
#include "platform/gui/MdiChildFrame.h"
#include "projector/ProjectorShell.h"
#include "projector/batch/BatchFilePage.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The folder the build put the program and its help into.
QString ProgramFolder()
{
    return QFileInfo(QStringLiteral(ZYNPLEN_PATH)).absolutePath() + QLatin1Char('/');
}

class HelpInEveryWindow : public zyn::test::ProjectorShell
{
protected:
    HelpInEveryWindow()
    {
        setup.toolsToLoad = CString(ProjrCtrlTool::kClassName) + "," + ProjMgrIF::kClassName + "," +
                            VeskLoaderTool::kClassName;
        HelpAssistDlg::DestroyInstance();
        HelpAssistDlg::SetProgramFolder(CString::FromQString(ProgramFolder()));
    }
    ~HelpInEveryWindow() override
    {
        HelpAssistDlg::DestroyInstance();
        HelpAssistDlg::SetProgramFolder(CString());
    }

    // The suite with the three tool windows open.
    void OpenAll()
    {
        UseFiles({zyn::test::SourceFile("samples/demo.projector")});
        Start();
        Frame().resize(1200, 860);
        Frame().show();
        QApplication::setActiveWindow(&Frame());
        Show();
        ASSERT_TRUE(ProjMgrIF::Get()->ShowTool());
        ASSERT_TRUE(VeskLoaderTool::Get() && VeskLoaderTool::Get()->ShowTool());
        zyn::test::DeliverPendingEvents();
    }
    static QMdiSubWindow* FrameOf(zyn::Document* document)
    {
        if (!document || document->GetViews().empty())
            return nullptr;
        return document->GetViews().front()->GetParentFrame();
    }
    // `window` the active one, the focus on the first control of `inside`.
    void WorkIn(QMdiSubWindow& window, QWidget& inside)
    {
        Frame().GetMdiArea()->setActiveSubWindow(&window);
        zyn::test::DeliverPendingEvents();
        for (QWidget* control : inside.findChildren<QWidget*>())
            if (control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus))
            {
                control->setFocus();
                break;
            }
        zyn::test::DeliverPendingEvents();
    }
    std::vector<std::string> MenuTitles()
    {
        std::vector<std::string> titles;
        for (const QAction* action : Frame().menuBar()->actions())
            titles.push_back(action->text().remove(QLatin1Char('&')).toStdString());
        return titles;
    }
    // The file name of the page the last help request opened.
    std::string LastPage() const
    {
        return opener.opened.empty() ? std::string()
                                     : QFileInfo(QString::fromStdString(opener.opened.back())).fileName().toStdString();
    }
    static void PressF1()
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_F1);
    }

    RecordingOpener opener;
    zyn::OpenerOverride useOpener{opener};
    ScopedToolClass flashClass{ProjMgrIF::kClassName, [] { return std::make_unique<ProjMgrIF>(); }};
    ScopedToolClass veskClass{VeskLoaderTool::kClassName, [] { return std::make_unique<VeskLoaderTool>(); }};
};

TEST_F(HelpInEveryWindow, F1OpensThePageOfEachWindowAndItLeadsToTheContents)
{
    OpenAll();
    QMdiSubWindow* flash = FrameOf(ProjMgrIF::Get()->GetDocument());
    ASSERT_NE(flash, nullptr);
    QMdiSubWindow* vesk =
        VeskLoaderTool::Get()->GetView() ? VeskLoaderTool::Get()->GetView()->GetParentFrame() : nullptr;
    ASSERT_NE(vesk, nullptr);
    ASSERT_NE(ToolFrame(), nullptr);
    const struct
    {
        const char* window;
        std::function<void()> workIn;
        const char* page;
        bool helpMenu; // whether the menu bar holds Help while the window is active
    } cases[] = {
        {"Projector Control, a panel page",
         [&]
         {
             ASSERT_TRUE(Select("Demo"));
             WorkIn(*ToolFrame(), *View()->GetCurrentPage()->GetWindow());
         },
         "panel-pages.html", false},
        {"Projector Control, the I2C Command page",
         [&]
         {
             ASSERT_TRUE(Select("I2C Command"));
             WorkIn(*ToolFrame(), *View()->GetCurrentPage()->GetWindow());
         },
         "i2c-command.html", false},
        {"the Flash Loader", [&] { WorkIn(*flash, *flash->widget()); }, "flash-loader.html", true},
        {"the Vesk Loader", [&] { WorkIn(*vesk, *vesk->widget()); }, "vesk-loader.html", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.window);
        c.workIn();
        const std::vector<std::string> menus = MenuTitles();
        EXPECT_EQ(std::find(menus.begin(), menus.end(), "Help") != menus.end(), c.helpMenu)
            << testing::PrintToString(menus);
        opener.opened.clear();
        PressF1();
        ASSERT_EQ(LastPage(), c.page);
        QFile page(QString::fromStdString(opener.opened.back()));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_TRUE(page.readAll().contains("<a href=\"index.html\">Contents</a>")) << "the way to the contents";
    }
    // What the help says of it, held to the windows above.
    zyn::test::ExpectAPassageTells("index.html", {"F1", "every window", "Contents link"});
    zyn::test::ExpectAPassageTells("index.html", {"Help Topics", "Projector Control window", "no Help menu", "F1"});
    zyn::test::ExpectAPassageTells("projector-control.html", {"no Help menu", "F1", "Contents link"});
}

// On the Batch Files page F1 is the table of batch commands; Shift+F1 and a
// click on the page open its help page, as the help says.
TEST_F(HelpInEveryWindow, OnTheBatchFilesPageF1IsTheCommandTableAndShiftF1ThePage)
{
    OpenAll();
    ASSERT_TRUE(Select("Batch Files"));
    auto* batch = dynamic_cast<BatchFilePage*>(View()->GetCurrentPage());
    ASSERT_NE(batch, nullptr);
    WorkIn(*ToolFrame(), *batch->GetWindow());
    opener.opened.clear();
    boxes.Answer(zyn::IDOK);
    PressF1();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption.str(), "Batch file commands");
    EXPECT_TRUE(opener.opened.empty());

    Frame().GetContextHelpMode().Start();
    QTreeWidget* list = batch->GetList();
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->viewport()->rect().center());
    EXPECT_EQ(LastPage(), "batch-files.html");
    zyn::test::ExpectAPassageTells("index.html", {"Batch Files page", "table of batch commands", "Shift+F1"});
}
} // namespace
