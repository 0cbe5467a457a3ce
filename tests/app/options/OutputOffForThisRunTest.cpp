// A log file or a debug log that cannot be opened is off for this run only.
// Edit > Preferences > OK saves every output setting: the stored choice must
// stay on, so the next start tries the file again, and the Output page shows
// the box as the user chose it with a note that it is off for this run and
// why. Only the user's own change of the box is stored.
#include "app/SpineFixture.h"

#include "app/options/COptions.h"
#include "app/options/CommonOptionsDlg.h"
#include "log/core/LogFile.h"
#include "log/core/OutputSettings.h"
#include "log/streams/tostream.h"
#include "persist/streams/DebugLog.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <cstdio>
#include <memory>
#include <string>

namespace spine_test
{
namespace
{
constexpr int kLogToFileBox = 9019;
constexpr int kDebugBox = 9023;
constexpr int kLogOffNote = 9119;
constexpr int kDebugOffNote = 9120;

class OutputOffForThisRunTest : public SpineTest
{
protected:
    OutputOffForThisRunTest() { CommonOptionsDlg::SetRememberedPage(0); }
    // The shell is not shut down: the files it opened are let go of here,
    // for the tests after this one.
    ~OutputOffForThisRunTest() override
    {
        LogFile::DestroyInstance();
        DebugLog::GetInstance().CloseDebugLog();
    }

    unsigned Stored(const char* key) { return profile.profile().GetProfileInt("Settings", key, 7); }
    // Edit > Preferences, on the "Output - Memory / Log" page.
    std::unique_ptr<COptionsDlg2> OpenOutputPage()
    {
        auto dialog = std::make_unique<COptionsDlg2>(&options, nullptr, -1);
        dialog->InitDialog();
        dialog->show();
        dialog->SelectPage(0);
        return dialog;
    }
    static void PressOk(COptionsDlg2& dialog)
    {
        static_cast<QPushButton*>(zyn::FindControl(dialog, zyn::IDOK))->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    template <class W> W* Control(QWidget& dialog, int id) { return dynamic_cast<W*>(zyn::FindControl(dialog, id)); }

    COptions options;
    zyn::test::TempDir dir;
};

TEST_F(OutputOffForThisRunTest, PreferencesOkKeepsTheStoredChoiceAndThePageSaysWhy)
{
    const auto restore =
        qScopeGuard([saved = OutputSettings::GetInstance()] { OutputSettings::GetInstance() = saved; });
    Start();
    const std::string log = (dir / "missing" / "log.txt").string();
    const std::string debug = (dir / "missing" / "debug.dat").string();
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.logFileName = log.c_str();
    settings.logToFile = true;
    settings.logToProjDir = false;
    settings.incrementLogFilename = false;
    settings.debugLoggingFilename = debug.c_str();
    settings.enableDebugLogging = true;
    settings.logToFileOffForRun.Empty();
    settings.debugLoggingOffForRun.Empty();
    settings.SaveToRegistry();

    // Both files fail to open: each is told (a line and a box) and is off.
    {
        zyn::test::ScriptedMessageBox told{zyn::IDOK, zyn::IDOK};
        tostream("Some Link") << "a line for the log file" << std::endl;
        DebugLog::GetInstance().SyncDebugLog();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(told.shown().size(), 2u);
    }
    EXPECT_FALSE(LogFile::IsLoggingEnabled());
    EXPECT_FALSE(settings.LogsDebugData());

    const std::string logWhy = "Can't open log file " + log + ": No such file or directory";
    const std::string debugWhy = "Can't open debug log file " + debug + ": No such file or directory";
    {
        const std::unique_ptr<COptionsDlg2> shown = OpenOutputPage();
        COptionsDlg2& dialog = *shown;
        zyn::test::RunEventLoopFor(30);
        EXPECT_TRUE(Control<QCheckBox>(dialog, kLogToFileBox)->isChecked()) << "the user's choice";
        EXPECT_TRUE(Control<QCheckBox>(dialog, kDebugBox)->isChecked()) << "the user's choice";
        for (const auto& [id, why] : {std::pair{kLogOffNote, logWhy}, std::pair{kDebugOffNote, debugWhy}})
        {
            auto* note = Control<QLabel>(dialog, id);
            ASSERT_NE(note, nullptr);
            EXPECT_TRUE(note->isVisible());
            EXPECT_EQ(note->text().toStdString(),
                      "Off for this run only: " + why + ". It stays chosen, so the next start tries again.");
        }
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
        const QString file =
            QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("preferences-output-off-for-run.png"));
        ASSERT_TRUE(dialog.grab().save(file, "PNG")) << file.toStdString();
        std::printf("screenshot: %s\n", file.toUtf8().constData());

        PressOk(dialog);
    }
    EXPECT_EQ(Stored("LogToFile"), 1u);
    EXPECT_EQ(Stored("EnableDebugLogging"), 1u);
    // Still off for this run: nothing changed that would make it work.
    EXPECT_FALSE(LogFile::IsLoggingEnabled());
    EXPECT_FALSE(settings.LogsDebugData());
    // So does any later save of the output settings.
    settings.SaveToRegistry();
    EXPECT_EQ(Stored("LogToFile"), 1u);
    EXPECT_EQ(Stored("EnableDebugLogging"), 1u);

    // The user switches both off: that is the new choice, stored.
    {
        const std::unique_ptr<COptionsDlg2> shown = OpenOutputPage();
        COptionsDlg2& dialog = *shown;
        Control<QCheckBox>(dialog, kLogToFileBox)->click();
        Control<QCheckBox>(dialog, kDebugBox)->click();
        PressOk(dialog);
    }
    EXPECT_EQ(Stored("LogToFile"), 0u);
    EXPECT_EQ(Stored("EnableDebugLogging"), 0u);
    {
        const std::unique_ptr<COptionsDlg2> shown = OpenOutputPage();
        COptionsDlg2& dialog = *shown;
        EXPECT_FALSE(Control<QLabel>(dialog, kLogOffNote)->isVisible()) << "off by choice now";
        EXPECT_FALSE(Control<QLabel>(dialog, kDebugOffNote)->isVisible());
    }
}

// A new file name is the user's new choice: OK tries it from the next line on.
TEST_F(OutputOffForThisRunTest, ANewFileNameIsTriedAtOnce)
{
    const auto restore =
        qScopeGuard([saved = OutputSettings::GetInstance()] { OutputSettings::GetInstance() = saved; });
    Start();
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.logFileName = (dir / "missing" / "log.txt").c_str();
    settings.logToFile = true;
    settings.logToProjDir = false;
    settings.incrementLogFilename = false;
    settings.logToFileOffForRun.Empty();
    {
        zyn::test::ScriptedMessageBox told{zyn::IDOK};
        tostream("Some Link") << "a line for the log file" << std::endl;
        QCoreApplication::sendPostedEvents();
    }
    ASSERT_FALSE(LogFile::IsLoggingEnabled());
    {
        const std::unique_ptr<COptionsDlg2> shown = OpenOutputPage();
        COptionsDlg2& dialog = *shown;
        auto* name = dynamic_cast<QLineEdit*>(zyn::FindControl(dialog, 9020));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString((dir / "log.txt").string()));
        PressOk(dialog);
    }
    EXPECT_TRUE(LogFile::IsLoggingEnabled());
    tostream("Some Link") << "a line for the new file" << std::endl;
    EXPECT_TRUE(LogFile::GetInstance().IsOpen());
    EXPECT_EQ(LogFile::GetInstance().GetActualPath(), (dir / "log.txt").string());
}
} // namespace
} // namespace spine_test
