#include "app/widgets/CBrowseForFolder.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
TEST(NewFolderName, ValidationTable)
{
    struct Case
    {
        const char* name;
        const char* message; // empty: usable
    } cases[] = {
        {"reports", ""},
        {"two words", ""},
        {"  padded  ", ""},
        {"", ""},
        {".", "Please enter a valid folder name.  \".\" cannot be used as a folder name."},
        {"..", "Please enter a valid folder name.  \"..\" cannot be used as a folder name."},
        {" .. ", "Please enter a valid folder name.  \"..\" cannot be used as a folder name."},
        {"...", ""},
        {"a<b", "Please enter a valid folder name. \"a<b\"contains invalid character(s)"},
        {"a>b", "Please enter a valid folder name. \"a>b\"contains invalid character(s)"},
        {"c:d", "Please enter a valid folder name. \"c:d\"contains invalid character(s)"},
        {"x/y", "Please enter a valid folder name. \"x/y\"contains invalid character(s)"},
        {"x\\y", "Please enter a valid folder name. \"x\\y\"contains invalid character(s)"},
        {"p|q", "Please enter a valid folder name. \"p|q\"contains invalid character(s)"},
        {"all*", "Please enter a valid folder name. \"all*\"contains invalid character(s)"},
        {" why? ", "Please enter a valid folder name. \"why?\"contains invalid character(s)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNewFolderDlg::ValidateName(c.name), c.message) << '"' << c.name << '"';
}

TEST(NewFolderName, AnUnusableNameKeepsTheDialogOpenWithItsText)
{
    zyn::test::EnsureApplication();
    CNewFolderDlg dialog(nullptr, "/tmp");
    dialog.NameEdit()->setText("a|b");
    zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
    dialog.accept();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Please enter a valid folder name. \"a|b\"contains invalid character(s)");
    EXPECT_EQ(boxes.shown()[0].type & zyn::MB_TYPEMASK, zyn::MB_OK);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("a|b"));

    dialog.NameEdit()->setText("  fine  ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Name(), "fine");
}

TEST(NewFolder, MakesTheFolderOrReportsWhyNot)
{
    zyn::test::TempDir dir;
    std::ofstream(dir / "plain.txt") << "x";
    std::filesystem::create_directory(dir / "existing");
    const std::string base = dir.path().string();
    struct Case
    {
        std::string folder;
        const char* name;
        std::string made; // empty: failed
        const char* reason;
    } cases[] = {
        {base, " fresh ", base + "/fresh", nullptr},
        {base + "/", "second", base + "/second", nullptr},
        {base, "existing", base + "/existing", nullptr}, // just taken
        {base, "plain.txt", "", "File exists"},
        {base + "/plain.txt", "below", "", "Not a directory"},
        {base + "/missing/deeper", "x", "", "No such file or directory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder + " + " + c.name);
        zyn::test::ScriptedMessageBox boxes;
        if (c.reason)
            boxes.Answer(zyn::IDOK);
        EXPECT_EQ(CBrowseForFolder::CreateFolder(CString(c.folder), c.name), CString(c.made));
        if (c.reason)
        {
            ASSERT_EQ(boxes.shown().size(), 1u);
            CString path(c.folder);
            if (path.Right(1) != "/")
                path += "/";
            path += CString(c.name).Trim(' ');
            EXPECT_EQ(boxes.shown()[0].text,
                      CString::Formatted("Can't create directory \"%s\".\nReason: %s", path.GetString(), c.reason));
            EXPECT_EQ(boxes.shown()[0].type & zyn::MB_ICONMASK, zyn::MB_ICONERROR);
        }
        else
        {
            EXPECT_TRUE(std::filesystem::is_directory(c.made));
        }
    }
}

TEST(NewFolder, TheCurrentFolderMustStillBeAFolder)
{
    zyn::test::TempDir dir;
    std::ofstream(dir / "plain.txt") << "x";
    CBrowseForFolder browser;
    int asked = 0;
    browser.SetNameAsker(
        [&asked](const CString&) -> std::optional<CString>
        {
            ++asked;
            return CString("made");
        });
    struct Case
    {
        std::string current;
        std::string message;
    } cases[] = {
        {(dir / "gone").string(), "Folder \"" + (dir / "gone").string() +
                                      "\", although is still visible in the control, doesn't exist any more.\n"
                                      "Please select another folder."},
        {(dir / "plain.txt").string(),
         "Path \"" + (dir / "plain.txt").string() +
             "\", although is still visible in the control, doesn't represent a folder any more.\n"
             "Please select another folder."},
    };
    for (const Case& c : cases)
    {
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
        browser.m_strCurrent = CString(c.current);
        EXPECT_EQ(browser.OnNewFolder(), "");
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, CString(c.message));
        EXPECT_EQ(boxes.shown()[0].type & zyn::MB_ICONMASK, zyn::MB_ICONERROR);
    }
    EXPECT_EQ(asked, 0);

    // Nothing shown as current: nothing happens.
    browser.m_strCurrent.Empty();
    EXPECT_EQ(browser.OnNewFolder(), "");

    // A folder: the name is asked for, the folder made and chosen.
    browser.m_strCurrent = CString(dir.path().string());
    EXPECT_EQ(browser.OnNewFolder(), CString((dir / "made").string()));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "made"));
    EXPECT_EQ(browser.m_strCurrent, CString((dir / "made").string()));
    EXPECT_EQ(browser.m_strPath, CString((dir / "made").string()));
    EXPECT_TRUE(browser.IsOkEnabled());

    // Cancelled: nothing made.
    browser.SetNameAsker([](const CString&) { return std::optional<CString>(); });
    browser.m_strCurrent = CString(dir.path().string());
    EXPECT_EQ(browser.OnNewFolder(), "");
}

TEST(BrowseForFolder, OkOnlyForFoldersBelowTheRoot)
{
    zyn::test::TempDir dir;
    std::filesystem::create_directories(dir / "root" / "inner");
    std::filesystem::create_directories(dir / "rootless");
    std::ofstream(dir / "root" / "file.txt") << "x";
    CBrowseForFolder browser;
    browser.m_strRoot = CString((dir / "root").string());
    struct Case
    {
        std::filesystem::path path;
        bool ok;
    } cases[] = {
        {dir / "root", true},
        {dir / "root" / "inner", true},
        {dir / "root" / "file.txt", false},
        {dir / "root" / "nothing", false},
        {dir / "rootless", false}, // shares the root's name as a prefix only
        {dir.path(), false},
    };
    for (const Case& c : cases)
    {
        browser.OnSelectionChanged(CString(c.path.string()));
        EXPECT_EQ(browser.IsOkEnabled(), c.ok) << c.path;
        EXPECT_EQ(browser.m_strPath, CString(c.path.string()));
    }
}

TEST(BrowseForFolder, ChoosesAFolderWithOurNewFolderButton)
{
    zyn::test::EnsureApplication();
    zyn::test::TempDir dir;
    std::filesystem::create_directories(dir / "start" / "pick");
    CBrowseForFolder browser;
    browser.m_strInitial = CString((dir / "start").string());
    browser.m_strTitle = "Choose the output folder";
    bool sawButton = false;
    bool invalidBox = false;
    // Polls until the dialog is up rather than guessing when it will be; both
    // timers die with the test, so neither reaches a later one.
    QTimer poll;
    QObject::connect(
        &poll, &QTimer::timeout,
        [&]
        {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll.stop();
            auto* button = qobject_cast<QPushButton*>(zyn::FindControl(*dialog, CBrowseForFolder::kNewFolderButtonId));
            sawButton = button && button->text() == QStringLiteral("&New Folder...") &&
                        dialog->windowTitle() == QStringLiteral("Choose the output folder") &&
                        dialog->directory().absolutePath() == QString::fromStdString((dir / "start").string());
            QDir().mkpath(QStringLiteral("screenshots"));
            const QString file =
                QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("folder-browser.png"));
            dialog->grab().save(file, "PNG");
            std::printf("screenshot: %s\n", file.toUtf8().constData());
            // A typed name that is no folder keeps the dialog open.
            if (auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            {
                zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
                typed->setText(QStringLiteral("nothere"));
                QMetaObject::invokeMethod(dialog, "accept");
                invalidBox = boxes.shown().size() == 1 && boxes.shown()[0].text == "Invalid Folder Name \"nothere\"\n" &&
                             (boxes.shown()[0].type & zyn::MB_ICONMASK) == zyn::MB_ICONWARNING && dialog->isVisible();
            }
            dialog->selectFile(QString::fromStdString((dir / "start" / "pick").string()));
            // The dialog leaves a focused name field as it is, and whether the
            // field has the focus yet depends on the window system: the name is
            // typed, so the choice never depends on it.
            if (auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                typed->setText(QStringLiteral("pick"));
            QMetaObject::invokeMethod(dialog, "accept");
        });
    poll.start(5);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout,
                     []
                     {
                         if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                             modal->reject();
                     });
    guard.start(zyn::test::kEventWaitMs);
    EXPECT_TRUE(browser.DoModal());
    EXPECT_TRUE(sawButton);
    EXPECT_TRUE(invalidBox);
    EXPECT_EQ(browser.m_strPath, CString((dir / "start" / "pick").string()));
    EXPECT_EQ(browser.m_strDisplayName, "pick");
    EXPECT_EQ(browser.m_iImage, -1);
}
} // namespace
