// The help that ships beside the program: its index, its pages, the
// open-source manifest, and F1 reaching the right page from the windows a user
// meets.
#include "app/RecordingOpener.h"
#include "app/ShellFixture.h"
#include "app/help/HelpAssistDlg.h"
#include "app/help/HelpIndex.h"
#include "app/help/HelpWindow.h"
#include "app/options/CommonOptionsDlg.h"
#include "app/options/COptions.h"
#include "app/options/CommPage.h"
#include "app/options/ConfigureCypressDlg.h"
#include "app/options/ConfigureSPIDlg.h"
#include "app/options/ConfigureSerialDlg.h"
#include "app/options/ConfigureUSBDlg.h"
#include "app/shell/CMainFrame.h"
#include "app/shell/MainFrameResources.h"
#include "app/shell/QVOutputBar.h"
#include "app/tools/CSelectionPage.h"
#include "app/widgets/HelpResource.h"
#include "log/view/COutputFontPage.h"
#include "log/view/COutputPage.h"
#include "platform/gui/CommandTarget.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace
{
using testing::IsEmpty;

// The folder the build put the program and its help into.
QString ProgramFolder()
{
    return QFileInfo(QStringLiteral(ZYNPLEN_PATH)).absolutePath() + QLatin1Char('/');
}

QString ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The page a link of the shipped index leads to.
QString TopicPage(const HelpIndexEntry& entry)
{
    QString url = entry.url.ToQString().section(QLatin1Char('#'), 0, 0);
    while (url.startsWith(QLatin1Char('/')))
        url.remove(0, 1);
    return QFileInfo(ProgramFolder() + entry.file.ToQString()).absolutePath() + QLatin1Char('/') + url;
}

// The part of that page it leads to ("" for the top).
QString TopicPart(const HelpIndexEntry& entry)
{
    return entry.url.ToQString().section(QLatin1Char('#'), 1);
}

class ShippedIndex : public testing::Test
{
protected:
    void SetUp() override
    {
        zyn::test::EnsureApplication();
        index.Load(CString::FromQString(ProgramFolder() + QStringLiteral("zynplen.hix")));
        index.GetTopLevelFile(false, "plen", "");
    }
    HelpIndex index;
};

TEST_F(ShippedIndex, ReadsAndEveryTopicIsAPageThatShips)
{
    ASSERT_FALSE(index.Links().empty());
    const CString top = index.GetTopLevelFile(false, "plen", "");
    EXPECT_EQ(top, "help/index.html");
    EXPECT_TRUE(QFileInfo::exists(ProgramFolder() + top.ToQString()));
    std::set<std::uint32_t> ids;
    for (const HelpIndexEntry& entry : index.Links())
    {
        EXPECT_TRUE(QFileInfo::exists(TopicPage(entry))) << entry.index.str() << " " << entry.url.str();
        // A part the page has.
        if (const QString part = TopicPart(entry); !part.isEmpty())
        {
            EXPECT_TRUE(ReadAll(TopicPage(entry)).contains(QStringLiteral("id=\"%1\"").arg(part)))
                << entry.index.str() << " " << entry.url.str();
        }
        // One topic per context: a second link for the same id would hide the first.
        EXPECT_TRUE(ids.insert(HelpIndex::IndexValue(entry.index)).second) << entry.index.str();
    }
}

// The contexts the program asks for when the user presses F1 on its windows,
// and the page (with its part) each leads to.
TEST_F(ShippedIndex, TheWindowsOfTheSuiteLeadToTheirPages)
{
    const struct
    {
        std::uint32_t id;
        const char* page;
    } cases[] = {
        {0x20000 + 128, "main-window.html"},         // the main window
        {0x20000 + 227, "output-window.html"},       // the Output bar
        {0x20000 + 225, "projects.html"},            // the Project bar
        {0x20000 + 132, "projects.html"},            // the project-class editor
        {0x20000 + 9130, "preferences.html"},        // Preferences
        // Its pages and the dialogs of the Communications page.
        {0x20000 + COutputPage::kTemplateId, "preferences.html#memory"},
        {0x20000 + COutputFontPage::kTemplateId, "preferences.html#font"},
        {0x20000 + CommPage::kTemplateId, "preferences.html#communications"},
        {0x20000 + ConfigureSerialDlg::kDialogId, "preferences.html#serial"},
        {0x20000 + ConfigureUSBDlg::kDialogId, "preferences.html#communications"},
        {0x20000 + ConfigureCypressDlg::kDialogId, "preferences.html#communications"},
        {0x20000 + ConfigureSPIDlg::kDialogId, "preferences.html#communications"},
        {0x20000 + 6008, "flash-loader.html#preferences"},  // the Flash Loader's page
        {0x20000 + 17009, "vesk-loader.html#preferences"},  // the Vesk Loader's page
        {0x20000 + 10101, "projector-control.html"}, // the Projector Control window
        {0x20000 + 9073, "panel-pages.html"},        // a page of a projector panel
        {0x20000 + 10002, "i2c-command.html"},
        {0x20000 + 10003, "batch-files.html"},
        {0x20000 + 6000, "flash-loader.html"},
        {0x20000 + 6007, "flash-loader.html"},
        {0x20000 + 17000, "vesk-loader.html"},
        {0x10000 + mainframe::ID_EDIT_COPY, "main-window.html"},
        {0x10000 + mainframe::ID_LOG_TOGGLE, "output-window.html"},
        {0x10000 + mainframe::ID_PREFERENCES, "preferences.html"},
        {0x10000 + mainframe::ID_CONTEXT_HELP, "index.html"},
    };
    for (const auto& c : cases)
    {
        HelpIndexEntry entry;
        ASSERT_TRUE(index.FindLink(c.id, entry)) << std::hex << c.id;
        const QString part = TopicPart(entry);
        EXPECT_EQ((QFileInfo(TopicPage(entry)).fileName() + (part.isEmpty() ? QString() : QLatin1Char('#') + part))
                      .toStdString(),
                  c.page)
            << std::hex << c.id;
    }
}

// Every link between the pages, and each page's style sheet, leads to a file
// that ships.
TEST(ShippedHelpPages, LinksBetweenPagesResolve)
{
    const QDir help(ProgramFolder() + QStringLiteral("help"));
    const QStringList pages = help.entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_GE(pages.size(), 10);
    const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"#:]+)(?:#[^\"]*)?\""));
    for (const QString& page : pages)
    {
        const QString text = ReadAll(help.filePath(page));
        EXPECT_TRUE(text.contains(QStringLiteral("<title>"))) << page.toStdString();
        for (auto it = link.globalMatch(text); it.hasNext();)
        {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(QFileInfo::exists(help.filePath(target))) << page.toStdString() << " -> "
                                                                   << target.toStdString();
        }
    }
}

// The serial links' third debug state, which their own tests hold the links
// to, is told where the Preferences page describes the box.
TEST(ShippedHelpPages, TheSerialLinksDebugStateWithoutThePortIsTold)
{
    zyn::test::ExpectAPassageTells("preferences.html", {"Enable Debug Logging", "third", "without the port",
                                                        "zeros", "Generic", "Orvane", "TumboBoard", "fails"});
}

TEST(ShippedManifest, NamesEveryLinkedLibraryWithVersionLicenceAndHomePage)
{
    const QString text = ReadAll(ProgramFolder() + QStringLiteral("ZYN_Quillane_Plen_Manifest.html"));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(QLatin1Char('@'))) << "a version the build did not fill in";
    for (const char* library :
         {"Qt", "Boost", "libxml2", "zlib", "Nettle", "hidapi", "libusb", "libudev", "libstdc++"})
    {
        // The row of the library: name, version, licence, home page.
        const QRegularExpression row(QStringLiteral("<tr><td>[^<]*%1[^<]*</td>\\s*<td>([^<]+)</td>\\s*<td>([^<]+)</td>\\s*"
                                                    "<td><a href=\"(https://[^\"]+)\">")
                                         .arg(QRegularExpression::escape(QLatin1String(library))));
        const QRegularExpressionMatch match = row.match(text);
        ASSERT_TRUE(match.hasMatch()) << library;
        EXPECT_TRUE(match.captured(1).contains(QRegularExpression(QStringLiteral("[0-9]")))) << library;
        EXPECT_FALSE(match.captured(2).trimmed().isEmpty()) << library;
    }
}

// The help assistant over the shipped index, and one page as a browser shows
// it: pictures to look at.
TEST(ShippedHelpScreens, AssistantWithTheIndexAndAPage)
{
    zyn::test::EnsureApplication();
    zyn::test::TempProfile profile;
    zyn::test::ScriptedMessageBox boxes; // the index reads with no error box
    RecordingOpener opener;
    zyn::OpenerOverride useOpener(opener);
    HelpAssistDlg::DestroyInstance();
    HelpAssistDlg::SetProgramFolder(CString::FromQString(ProgramFolder()));
    HelpRequest request;
    request.command = HelpAssistDlg::HH_HELP_CONTEXT;
    request.data = 0x20000 + 10003; // the Batch Files page
    request.assistant = true;
    HelpAssistDlg::HandleRequest(request, nullptr);
    QDialog* window = HelpAssistDlg::Get()->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(QFileInfo(QString::fromStdString(opener.opened.back())).fileName(), QStringLiteral("batch-files.html"));
    window->resize(1000, 560);
    window->show();
    zyn::test::RunEventLoopFor(50);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString assistant = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("help-assistant-index.png"));
    ASSERT_TRUE(window->grab().save(assistant, "PNG"));
    std::printf("screenshot: %s\n", assistant.toUtf8().constData());
    HelpAssistDlg::DestroyInstance();
    HelpAssistDlg::SetProgramFolder(CString());

    QTextBrowser browser;
    browser.setSource(QUrl::fromLocalFile(ProgramFolder() + QStringLiteral("help/batch-files.html")));
    EXPECT_EQ(browser.documentTitle(), QStringLiteral("Batch Files page"));
    browser.resize(900, 760);
    browser.show();
    zyn::test::RunEventLoopFor(50);
    const QString page = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("help-page-batch-files.png"));
    ASSERT_TRUE(browser.grab().save(page, "PNG"));
    std::printf("screenshot: %s\n", page.toUtf8().constData());
}

// Every page as the help window lays it out, whole, for looking at.
TEST(ShippedHelpScreens, EveryPageWhole)
{
    zyn::test::EnsureApplication();
    const QDir help(ProgramFolder() + QStringLiteral("help"));
    const QStringList pages = help.entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_GE(pages.size(), 10);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    for (const QString& page : pages)
    {
        SCOPED_TRACE(page.toStdString());
        QTextBrowser browser;
        browser.setSource(QUrl::fromLocalFile(help.filePath(page)));
        QTextDocument& document = *browser.document();
        EXPECT_FALSE(browser.documentTitle().isEmpty());
        document.setTextWidth(820);
        const QSize size = document.size().toSize() + QSize(0, 8);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            document.drawContents(&painter);
        }
        const QString file = QDir(QStringLiteral("screenshots"))
                                 .absoluteFilePath(QStringLiteral("help-page-whole-") + QFileInfo(page).baseName() +
                                                   QStringLiteral(".png"));
        ASSERT_TRUE(image.save(file, "PNG"));
        std::printf("screenshot: %s\n", file.toUtf8().constData());
    }
}

// What the user meets: the main window with the shipped help beside it.
class HelpOnTheMainWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        HelpAssistDlg::DestroyInstance();
        HelpAssistDlg::SetProgramFolder(CString::FromQString(ProgramFolder()));
        frame = shelltest::MakeFrame();
        ASSERT_TRUE(frame);
        frame->show();
        QApplication::setActiveWindow(frame.get());
    }
    void TearDown() override
    {
        HelpAssistDlg::DestroyInstance();
        HelpAssistDlg::SetProgramFolder(CString());
    }
    // The page the last help request opened.
    std::string LastPage() const
    {
        return opener.opened.empty() ? std::string() : QFileInfo(QString::fromStdString(opener.opened.back())).fileName().toStdString();
    }
    static void PressF1(QWidget& widget)
    {
        QTest::keyClick(&widget, Qt::Key_F1);
    }

    zyn::test::TempProfile profile;
    zyn::test::ScriptedMessageBox boxes; // the index reads with no error box
    RecordingOpener opener;
    zyn::OpenerOverride useOpener{opener};
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(HelpOnTheMainWindow, F1OpensTheContentsOnceThenThePageOfTheWindow)
{
    frame->setFocus();
    PressF1(*frame);
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[0], (ProgramFolder() + QStringLiteral("help/index.html")).toStdString());
    EXPECT_EQ(opener.opened[1], (ProgramFolder() + QStringLiteral("help/main-window.html")).toStdString());

    opener.opened.clear();
    PressF1(*frame);
    EXPECT_EQ(opener.opened.size(), 1u); // the contents are open already
    EXPECT_EQ(LastPage(), "main-window.html");
}

TEST_F(HelpOnTheMainWindow, HelpTopicsOpensTheContents)
{
    frame->OnCmdMsg(mainframe::ID_HELP_FINDER, zyn::CmdMsg::Command, nullptr);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(LastPage(), "index.html");
}

TEST_F(HelpOnTheMainWindow, F1InTheOutputBarOpensTheOutputPage)
{
    auto* bar = qobject_cast<QVOutputBar*>(frame->findChild<QVOutputBar*>());
    ASSERT_TRUE(bar);
    bar->show();
    QComboBox* find = bar->GetFindBox();
    ASSERT_TRUE(find && find->lineEdit());
    find->lineEdit()->setFocus();
    PressF1(*find->lineEdit());
    EXPECT_EQ(LastPage(), "output-window.html");
}

// A page of a projector panel, as the panel tool makes it: its template is
// the one every panel page is made from.
class PanelPage final : public CSelectionPage
{
public:
    PanelPage() : CSelectionPage("Picture", 9073) {}
    QLineEdit* edit = nullptr;

protected:
    void OnInitDialog(QWidget& panel) override { edit = new QLineEdit(&panel); }
};

TEST_F(HelpOnTheMainWindow, F1OnAProjectorPageOpensThePanelPage)
{
    QMdiSubWindow* child = frame->GetMdiArea()->addSubWindow(new QWidget);
    child->show();
    PanelPage page;
    ASSERT_TRUE(page.CreatePage(child->widget()));
    page.GetWindow()->show();
    page.edit->setFocus();
    PressF1(*page.edit);
    EXPECT_EQ(LastPage(), "panel-pages.html");
}

TEST_F(HelpOnTheMainWindow, F1OnTheToolWindowOutsideItsPagesOpensTheToolsPage)
{
    QMdiSubWindow* child = frame->GetMdiArea()->addSubWindow(new QLineEdit);
    zyn::SetHelpResource(*child, 10101);
    child->show();
    child->widget()->setFocus();
    PressF1(*child->widget());
    EXPECT_EQ(LastPage(), "projector-control.html");
}

TEST_F(HelpOnTheMainWindow, F1OnADialogOpensTheDialogsPage)
{
    CommonOptionsDlg dialog(frame.get(), -1);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QLineEdit probe(&dialog);
    probe.setFocus();
    PressF1(probe);
    EXPECT_EQ(LastPage(), "preferences.html");
}
// F1 in the Preferences dialog opens the help at the section of the page
// shown, wherever the focus is in the dialog, and in a dialog of the
// Communications page at that dialog's section.
TEST_F(HelpOnTheMainWindow, F1InPreferencesOpensTheSectionOfWhatIsShown)
{
    zyn::test::ExpectPageSays("preferences.html", "F1 opens this help at the section of the page or dialog in "
                                                  "front.");
    COptions options;
    COptionsDlg2 dialog(&options, frame.get(), -1);
    dialog.InitDialog();
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    const char* sections[] = {"memory", "font", "communications"};
    ASSERT_EQ(dialog.GetPageCount(), 3);
    for (int i = 0; i < dialog.GetPageCount(); ++i)
    {
        SCOPED_TRACE(dialog.GetPage(i)->GetCaption().toStdString());
        dialog.SelectPage(i);
        // A control of the page, and the page list beside it.
        QWidget* control = nullptr;
        for (QWidget* child : dialog.GetPage(i)->findChildren<QWidget*>())
            if (child->focusPolicy() != Qt::NoFocus && child->isVisibleTo(&dialog))
            {
                control = child;
                break;
            }
        ASSERT_NE(control, nullptr);
        QWidget* list = dialog.PageList();
        for (QWidget* focus : {control, list})
        {
            focus->setFocus();
            PressF1(*focus);
            EXPECT_EQ(LastPage(), "preferences.html");
            EXPECT_EQ(opener.parts.back(), sections[i]);
        }
    }

    const struct
    {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
        const char* section;
    } dialogs[] = {
        {"Serial Port Configuration",
         [&] { return std::make_unique<ConfigureSerialDlg>(&dialog, ConfigureSerialDlg::Kind::SerialPort); },
         "serial"},
        {"USB Configuration", [&] { return std::make_unique<ConfigureUSBDlg>(&dialog); }, "communications"},
        {"SPI Configuration", [&] { return std::make_unique<ConfigureSPIDlg>(&dialog, "CyUSBSPI"); },
         "communications"},
    };
    for (const auto& d : dialogs)
    {
        SCOPED_TRACE(d.name);
        const std::unique_ptr<QDialog> shown = d.make();
        shown->show();
        QApplication::setActiveWindow(shown.get());
        shown->setFocus();
        PressF1(*shown);
        EXPECT_EQ(LastPage(), "preferences.html");
        EXPECT_EQ(opener.parts.back(), d.section);
    }
}

// Help on a desktop with no program for its pages: they show in our own
// window, F1 and Help Topics alike, and links between them are followed there.
class HelpWithoutADesktopOpener : public HelpOnTheMainWindow
{
protected:
    HelpWithoutADesktopOpener() { opener.refuse = true; }
    HelpWindow* OwnWindow() const { return HelpAssistDlg::Get() ? HelpAssistDlg::Get()->Viewer().Window() : nullptr; }
    std::string ShownPage() const
    {
        HelpWindow* window = OwnWindow();
        return window ? QFileInfo(window->CurrentPage().ToQString()).fileName().toStdString() : std::string();
    }
    // A click on the link whose text is `text`, where the page shows it.
    static void ClickLink(QTextBrowser& browser, const QString& text)
    {
        QTextCursor cursor = browser.document()->find(text);
        ASSERT_FALSE(cursor.isNull()) << text.toStdString();
        cursor.setPosition(cursor.selectionStart() + 1);
        browser.setTextCursor(cursor);
        browser.ensureCursorVisible();
        const QPoint at = browser.cursorRect(cursor).center();
        QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(HelpWithoutADesktopOpener, F1AndHelpTopicsShowThePagesInOurOwnWindow)
{
    frame->setFocus();
    PressF1(*frame);
    ASSERT_NE(OwnWindow(), nullptr) << "help asked for always appears";
    EXPECT_TRUE(OwnWindow()->isVisible());
    EXPECT_EQ(ShownPage(), "main-window.html");
    EXPECT_EQ(OwnWindow()->windowTitle().toStdString(), OwnWindow()->Browser().documentTitle().toStdString());
    EXPECT_TRUE(boxes.shown().empty());

    frame->OnCmdMsg(mainframe::ID_HELP_FINDER, zyn::CmdMsg::Command, nullptr);
    EXPECT_EQ(ShownPage(), "index.html");
    HelpWindow& window = *OwnWindow();
    window.resize(820, 640);
    zyn::test::RunEventLoopFor(50);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString shot = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("help-own-window.png"));
    ASSERT_TRUE(window.grab().save(shot, "PNG"));
    std::printf("screenshot: %s\n", shot.toUtf8().constData());

    // A link of the contents to a page beside it.
    ClickLink(window.Browser(), QStringLiteral("Batch Files page"));
    EXPECT_EQ(ShownPage(), "batch-files.html");
    EXPECT_EQ(OwnWindow(), &window) << "one window, its page replaced";

    // Links that leave the help folder are named, never followed.
    for (const char* outside : {"https://example.org/zynplen", "../../outside.html", "file:///etc/hosts"})
    {
        SCOPED_TRACE(outside);
        window.FollowLink(QUrl(QString::fromUtf8(outside)));
        EXPECT_EQ(ShownPage(), "batch-files.html");
        EXPECT_THAT(window.StatusLine().text().toStdString(), testing::StartsWith("Not a page of this help: "));
    }

    // Closed, it goes; the next request makes a new one.
    window.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OwnWindow(), nullptr);
    frame->OnCmdMsg(mainframe::ID_HELP_FINDER, zyn::CmdMsg::Command, nullptr);
    EXPECT_EQ(ShownPage(), "index.html");
}

// What the user sees of the screen: its work area with `windows` drawn
// bottom to top where they stand, saved as screenshots/<name>.
void SaveDesktop(const char* name, std::initializer_list<QWidget*> windows)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QPixmap desktop(screen->geometry().size());
    desktop.fill(QColor(0x3a, 0x4a, 0x5a));
    {
        QPainter painter(&desktop);
        for (QWidget* window : windows)
            if (window->isVisible() && !window->isMinimized())
                painter.drawPixmap(window->geometry().topLeft() - screen->geometry().topLeft(), window->grab());
    }
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromUtf8(name));
    ASSERT_TRUE(desktop.save(file, "PNG"));
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}

// The main window's menu bar where it stands on the screen.
QRect MenuBarOnScreen(CMainFrame& frame)
{
    QWidget* bar = frame.menuWidget();
    return bar ? QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()) : QRect();
}

// With the main window maximised, help opens inside the work area and leaves
// the main window's menu bar in sight.
TEST_F(HelpWithoutADesktopOpener, TheWindowOpensInsideTheWorkAreaClearOfTheMenuBar)
{
    frame->showMaximized();
    ASSERT_TRUE(zyn::test::RunEventLoopUntil(
        [&] { return frame->isVisible() && frame->frameGeometry() == frame->screen()->availableGeometry(); }))
        << "maximised";
    const QRect menu = MenuBarOnScreen(*frame);
    ASSERT_FALSE(menu.isEmpty());
    frame->setFocus();
    PressF1(*frame);
    HelpWindow* window = OwnWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect work = window->screen()->availableGeometry();
    EXPECT_TRUE(work.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_FALSE(window->frameGeometry().intersects(menu)) << "over the menu bar, which ends at " << menu.bottom();
    EXPECT_GE(window->width(), 400);
    EXPECT_GE(window->height(), 300);
    SaveDesktop("help-window-placed.png", {frame.get(), window});
}

// Back and Forward go through the pages shown (also with Alt+Left and
// Alt+Right), Home to the contents.
TEST_F(HelpWithoutADesktopOpener, BackForwardAndHomeButtons)
{
    frame->OnCmdMsg(mainframe::ID_HELP_FINDER, zyn::CmdMsg::Command, nullptr);
    HelpWindow* window = OwnWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ShownPage(), "index.html");
    EXPECT_FALSE(window->BackButton().isEnabled());
    EXPECT_FALSE(window->ForwardButton().isEnabled());
    EXPECT_TRUE(window->HomeButton().isEnabled());
    ClickLink(window->Browser(), QStringLiteral("Batch Files page"));
    ASSERT_EQ(ShownPage(), "batch-files.html");
    ClickLink(window->Browser(), QStringLiteral("Projector Control"));
    ASSERT_EQ(ShownPage(), "projector-control.html");

    QTest::mouseClick(&window->BackButton(), Qt::LeftButton);
    EXPECT_EQ(ShownPage(), "batch-files.html");
    EXPECT_TRUE(window->ForwardButton().isEnabled());
    QTest::mouseClick(&window->BackButton(), Qt::LeftButton);
    EXPECT_EQ(ShownPage(), "index.html");
    EXPECT_FALSE(window->BackButton().isEnabled());
    QTest::mouseClick(&window->ForwardButton(), Qt::LeftButton);
    EXPECT_EQ(ShownPage(), "batch-files.html");
    // The keys, with the focus in the page or not.
    window->Browser().setFocus();
    QTest::keyClick(&window->Browser(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(ShownPage(), "projector-control.html");
    QTest::keyClick(&window->Browser(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(ShownPage(), "batch-files.html");
    EXPECT_THAT(window->BackButton().toolTip().toStdString(), testing::HasSubstr("Alt+Left"));
    EXPECT_THAT(window->ForwardButton().toolTip().toStdString(), testing::HasSubstr("Alt+Right"));

    // Home is the contents, also when help first opened on another page.
    QTest::mouseClick(&window->HomeButton(), Qt::LeftButton);
    EXPECT_EQ(ShownPage(), "index.html");
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(OwnWindow(), nullptr);
    frame->setFocus();
    PressF1(*frame);
    ASSERT_NE(OwnWindow(), nullptr);
    EXPECT_EQ(ShownPage(), "main-window.html");
    QTest::mouseClick(&OwnWindow()->BackButton(), Qt::LeftButton); // back to the contents shown before it
    ClickLink(OwnWindow()->Browser(), QStringLiteral("Preferences"));
    EXPECT_EQ(ShownPage(), "preferences.html");
    QTest::mouseClick(&OwnWindow()->HomeButton(), Qt::LeftButton);
    EXPECT_EQ(ShownPage(), "index.html");

    ClickLink(OwnWindow()->Browser(), QStringLiteral("Batch Files page"));
    QTest::mouseClick(&OwnWindow()->BackButton(), Qt::LeftButton);
    QTest::mouseClick(&OwnWindow()->ForwardButton(), Qt::LeftButton);
    OwnWindow()->resize(760, 560);
    zyn::test::RunEventLoopFor(20);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString shot = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("help-window-buttons.png"));
    ASSERT_TRUE(OwnWindow()->grab().save(shot, "PNG"));
    std::printf("screenshot: %s\n", shot.toUtf8().constData());
}

// Help left behind the maximised main window, or minimised, comes to the
// front again with F1 and with Help > Help Topics.
TEST_F(HelpWithoutADesktopOpener, F1AndHelpTopicsBringTheWindowBackToTheFront)
{
    frame->showMaximized();
    frame->setFocus();
    PressF1(*frame);
    HelpWindow* window = OwnWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return QApplication::activeWindow() == window; }));
    const std::size_t asked = opener.opened.size();

    const struct
    {
        const char* how;
        bool minimised;
        std::function<void()> ask;
        const char* page;
    } cases[] = {
        {"F1", false, [&] { PressF1(*frame); }, "main-window.html"},
        {"Help Topics", false, [&] { frame->OnCmdMsg(mainframe::ID_HELP_FINDER, zyn::CmdMsg::Command, nullptr); },
         "index.html"},
        {"F1, minimised", true, [&] { PressF1(*frame); }, "main-window.html"},
        {"Help Topics, minimised", true,
         [&] { frame->OnCmdMsg(mainframe::ID_HELP_FINDER, zyn::CmdMsg::Command, nullptr); }, "index.html"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        window->Browser().setSource(QUrl()); // a page of its own, so the request must change it
        if (c.minimised)
            window->showMinimized();
        // The user works in the main window again; help is behind it.
        frame->activateWindow();
        frame->raise();
        ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return QApplication::activeWindow() == frame.get(); }));
        frame->setFocus();
        c.ask();
        EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return QApplication::activeWindow() == window; }))
            << "the help window stayed behind";
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        EXPECT_EQ(ShownPage(), c.page);
        EXPECT_EQ(OwnWindow(), window) << "the same window";
    }
    // The desktop had no program for the pages: the later ones went
    // straight to our window.
    EXPECT_EQ(opener.opened.size(), asked);
    SaveDesktop("help-window-front.png", {frame.get(), window});
}

// F1 in a modal dialog (Preferences, and the Serial Port Configuration
// opened from it): the help shows over the dialog and takes clicks while the
// dialog is open, and stays when the dialogs close.
TEST_F(HelpWithoutADesktopOpener, F1InAModalDialogShowsTheHelpOverTheDialog)
{
    frame->setGeometry(40, 40, 1100, 760);
    CommonOptionsDlg preferences(frame.get(), -1);
    preferences.InitDialog();
    preferences.setWindowModality(Qt::ApplicationModal);
    preferences.move(120, 120);
    preferences.show();
    QApplication::setActiveWindow(&preferences);
    ASSERT_EQ(QApplication::activeModalWidget(), &preferences);
    preferences.setFocus();
    PressF1(preferences);
    HelpWindow* window = OwnWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ShownPage(), "preferences.html");
    // Moved aside a little, for the pictures to show what is under it.
    window->setGeometry(440, 300, 420, 480);
    const auto expectOver = [&](QWidget& dialog)
    {
        EXPECT_TRUE(window->isVisible());
        // A window manager keeps a dialog above the window it belongs to,
        // and a modal dialog's modality leaves its own windows alone.
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_EQ(window->windowHandle()->transientParent(), dialog.windowHandle());
        EXPECT_EQ(window->windowType(), Qt::Dialog);
        EXPECT_TRUE(QApplication::activeWindow() == window ||
                    zyn::test::RunEventLoopUntil([&] { return QApplication::activeWindow() == window; }));
        // A click through the window system reaches its Home button.
        window->Browser().setSource(QUrl());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          window->HomeButton().mapTo(window, window->HomeButton().rect().center()));
        EXPECT_EQ(ShownPage(), "index.html") << "the click did not reach the help window";
    };
    // The picture before the checks below click Home: it shows what F1 brought.
    SaveDesktop("dialog-f1-help-over-preferences.png", {frame.get(), &preferences, window});
    {
        SCOPED_TRACE("Preferences");
        expectOver(preferences);
    }

    ConfigureSerialDlg serial(&preferences, ConfigureSerialDlg::Kind::SerialPort);
    serial.InitDialog();
    serial.setWindowModality(Qt::ApplicationModal);
    serial.move(200, 200);
    serial.show();
    QApplication::setActiveWindow(&serial);
    serial.setFocus();
    PressF1(serial);
    EXPECT_EQ(OwnWindow(), window) << "the same help window";
    EXPECT_EQ(ShownPage(), "preferences.html");
    // At the dialog's section: its heading and its table in view, though
    // the page's top is two screens up.
    {
        QTextBrowser& browser = window->Browser();
        EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return browser.verticalScrollBar()->value() > 0; }))
            << "scrolled to the section";
        for (const char* text : {"Serial Port Configuration", "Baud Rate"})
        {
            const QTextCursor found = browser.document()->find(QString::fromUtf8(text));
            ASSERT_FALSE(found.isNull()) << text;
            EXPECT_TRUE(browser.viewport()->rect().contains(browser.cursorRect(found))) << text;
        }
        const QString file =
            QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("f1-serial-configuration-help.png"));
        ASSERT_TRUE(window->grab().save(file, "PNG"));
        std::printf("screenshot: %s\n", file.toUtf8().constData());
    }
    SaveDesktop("dialog-f1-help-over-serial-configuration.png", {frame.get(), &preferences, &serial, window});
    {
        SCOPED_TRACE("Serial Port Configuration");
        expectOver(serial);
    }

    // The dialogs close, one after the other: help stays open where it was,
    // over the dialog still open, then on its own.
    const QRect place = window->geometry();
    serial.reject();
    ASSERT_EQ(OwnWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowHandle()->transientParent(), preferences.windowHandle());
    preferences.reject();
    ASSERT_EQ(OwnWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_EQ(window->windowType(), Qt::Window);
    EXPECT_EQ(window->geometry(), place);
    EXPECT_EQ(ShownPage(), "index.html");
    // And F1 on the main window still finds it.
    frame->activateWindow();
    frame->setFocus();
    PressF1(*frame);
    EXPECT_EQ(OwnWindow(), window);
    EXPECT_EQ(ShownPage(), "main-window.html");
}

// Escape closes the help window, where the focus is in its page and where it
// is on a button, on its own and over a modal dialog, which stays open.
TEST_F(HelpWithoutADesktopOpener, EscapeClosesTheWindow)
{
    frame->setGeometry(40, 40, 1100, 760);
    CommonOptionsDlg preferences(frame.get(), -1);
    preferences.InitDialog();
    preferences.setWindowModality(Qt::ApplicationModal);
    const struct
    {
        const char* where;
        bool overDialog;
        bool focusInPage;
    } cases[] = {
        {"on its own, in its page", false, true},
        {"on its own, on its window", false, false},
        {"over a modal dialog", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.where);
        QWidget* asking = frame.get();
        if (c.overDialog)
        {
            preferences.show();
            QApplication::setActiveWindow(&preferences);
            asking = &preferences;
        }
        asking->setFocus();
        PressF1(*asking);
        const QPointer<HelpWindow> window = OwnWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return QApplication::activeWindow() == window; }));
        if (c.focusInPage)
            window->Browser().setFocus();
        else
            window->setFocus();
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return window.isNull(); })) << "still open";
        if (c.overDialog)
        {
            EXPECT_TRUE(preferences.isVisible()) << "the dialog went with it";
        }
    }
    preferences.reject();
}

// The desktop's launcher takes the page and finds no program for it later:
// the last page asked for shows, whatever order the launchers end in.
TEST_F(HelpWithoutADesktopOpener, ALauncherThatFailsLaterStillShowsTheLastPageAskedFor)
{
    opener.refuse = false;
    frame->setFocus();
    PressF1(*frame); // the contents, then the page of the main window
    ASSERT_EQ(opener.lateFailures.size(), 2u);
    EXPECT_EQ(OwnWindow(), nullptr) << "nothing of ours while the desktop may still open it";
    ASSERT_TRUE(opener.lateFailures[1]);
    opener.lateFailures[1]();
    ASSERT_NE(OwnWindow(), nullptr);
    EXPECT_EQ(ShownPage(), "main-window.html");
    opener.lateFailures[0](); // the contents' launcher, ending last
    EXPECT_EQ(ShownPage(), "main-window.html");

    // A report that comes after help is gone shows nothing.
    frame->OnCmdMsg(mainframe::ID_HELP_FINDER, zyn::CmdMsg::Command, nullptr);
    const zyn::Opener::FailedLater late = opener.lateFailures.back();
    HelpAssistDlg::DestroyInstance();
    late();
    zyn::test::RunEventLoopFor(20);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(dynamic_cast<HelpWindow*>(widget) && widget->isVisible());
}

// A compiled help file cannot show in our window: a box names it.
TEST(HelpPageShowerTest, AFileOurWindowCannotShowIsNamedInABox)
{
    zyn::test::EnsureApplication();
    RecordingOpener opener;
    opener.refuse = true;
    zyn::OpenerOverride useOpener(opener);
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    const QString folder = ProgramFolder();
    HelpPageShower shower(CString::FromQString(folder));
    const CString compiled = CString::FromQString(folder + QStringLiteral("help/zynplen.chm"));
    shower.Show(compiled);
    EXPECT_EQ(shower.Window(), nullptr);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.str(), "No program on this desktop opens the help file\n'" + compiled.str() + "'.");
}
} // namespace
