#pragma once

#include "app/tools/CSelectionPage.h"
#include "projector/batch/BatchInterpreter.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QMenu;
class QObject;
class QPushButton;
class QTreeWidget;

// The "Batch Files" page: runs, stops and resumes batch files, keeps the
// recently used ones (newest first, at most 32, in the settings) and serves
// the "-runbatch:" start option: the file runs once, then the application
// closes with the run's end reason as its exit code.
class BatchFilePage : public CSelectionPage, public IBatchRunView
{
public:
    static constexpr std::uint32_t kTemplateId = 10003;
    static constexpr int kRunId = 10113;
    static constexpr int kStopId = 10114;
    static constexpr int kResumeId = 10115;
    static constexpr int kStatusId = 10116;
    static constexpr int kMessageBoxOnErrorId = 10120;
    static constexpr int kStopOnFirstErrorId = 10122;
    static constexpr int kLogToWindowId = 10173;
    static constexpr int kLogToFileId = 10174;
    static constexpr int kListId = 10185;
    // The recent-file menu: the file dialog, then recent files 1 to 9.
    static constexpr std::uint32_t kChooseFileCommand = 10300;
    static constexpr std::uint32_t kFirstRecentCommand = 10301;
    static constexpr std::uint32_t kLastRecentCommand = 10309;
    static constexpr std::size_t kMaxRecentFiles = 32;
    static constexpr const char* kSection = "ProjectorControl";
    static constexpr const char* kSelectItem = "Select batch file...";

    // `events` lets tests run on virtual time; null takes Qt's event loop.
    explicit BatchFilePage(std::unique_ptr<IBatchEvents> events = nullptr);
    ~BatchFilePage() override;

    // Shown: the "-runbatch:" start, once.
    void OnActivate(bool active) override;
    // Esc stops a run; F1 shows the batch commands.
    bool PreTranslateMessage(QKeyEvent& key) override;

    // Run: the selected recent file, or the file dialog.
    void OnRun();
    void OnStop();
    void OnResume();
    // The page is about to go for `why` ("the .projector files were opened
    // again"): a run under way ends, interrupted, its end line saying why.
    // A page that goes unannounced says that its window or the main window
    // was closed.
    void EndRun(const CString& why);
    // Its window was closed (the main window's close closes it too): a run
    // under way ends now, saying so, before it sends another line, though
    // the window and this page go only later, from the event loop.
    void WindowClosed();
    // 10300 to 10309.
    void OnRecentCommand(std::uint32_t id);
    // The toolbar's drop-down: the menu at the button's lower left corner.
    void ShowRecentMenu(QWidget* button);
    // The menu's items: "Choose a batch file...", and the first 9 recent files.
    void FillRecentMenu(QMenu& menu);

    void AddRecentFile(const CString& path);
    void LoadRecentFiles();
    void SaveRecentFiles() const;
    void FillList();
    const std::deque<CString>& GetRecentFiles() const { return m_recent; }

    // Runs `path` now and shows how it ended; the end reason.
    int RunWithStatus(const CString& path);
    // Runs `path` from the event loop (a click never waits for the run);
    // `done` gets the end reason, also when the page went meanwhile and the
    // run with it. A download that takes the tool's link between the run's
    // lines (started during its pause) runs to its end before the next
    // line: the run says once that it waits for it.
    void RequestRun(const CString& path, std::function<void(int)> done = {});
    // As RequestRun, but while a download holds the tool's link the run
    // waits for its end instead of being refused: a start that asked for a
    // batch file and a download runs both. The wait is told once, whether
    // the download started first or between the run's lines.
    void RequestRunWhenLinkFree(const CString& path, std::function<void(int)> done, bool lookAgain = false);
    // Between two looks at a held link.
    static constexpr int kLinkLookInterval = 200;

    // What a "-runbatch:" start that ended with `reason` says before the
    // application closes; empty when nothing is left to say (a completed
    // run, or a file that could not be opened, which its box told).
    static CString RunBatchEndText(const CString& path, int reason, const BatchInterpreter& interpreter);

    BatchInterpreter& GetInterpreter() { return m_run->interpreter; }
    CString GetStatus() const { return m_status; }
    QTreeWidget* GetList() const { return m_list; }
    // The text F1 shows.
    static const char* HelpText();

    // IBatchRunView
    bool HasWindow() const override;
    void EnableRun(bool enable) override;
    void EnableStop(bool enable) override;
    void EnableResume(bool enable) override;
    void FocusResume() override;
    void SetStatus(const CString& text) override;
    void ShowOptions(const BatchOptions& options) override;
    bool CanPause() const override;
    CString AskPause(const CString& message) override;

protected:
    void OnInitDialog(QWidget& panel) override;
    bool UpdateData(bool saveAndValidate) override;

private:
    // The run lives apart from the page: a page deleted while its run pumps
    // events leaves the run to end by itself.
    struct Run
    {
        explicit Run(IBatchRunView* view, std::unique_ptr<IBatchEvents> pump);
        std::unique_ptr<IBatchEvents> events;
        BatchInterpreter interpreter;
    };

    CString ChooseFile() const;
    // Whether a download holds the tool's link; the first time, tells that
    // the run, as `run` names it ("-runbatch:a.bf", "Batch file a.bf"),
    // waits for it.
    bool TellDownloadWait(const CString& run);
    // RunWithStatus, telling once a download that holds the run up between
    // two of its lines; `this` may be gone when it returns.
    int RunTellingDownloadWaits(const CString& path, const CString& run);
    void StartRun(const CString& path);
    void ApplyButtonStates();

    std::shared_ptr<Run> m_run;
    // Expires with the page, for code that runs on after a run.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<QObject> m_queue;
    std::deque<CString> m_recent;
    CString m_status;
    bool m_downloadWaitTold = false;
    bool m_runEnabled = true;
    bool m_stopEnabled = false;
    bool m_resumeEnabled = false;

    QPointer<QPushButton> m_runButton;
    QPointer<QPushButton> m_stopButton;
    QPointer<QPushButton> m_resumeButton;
    QPointer<QLineEdit> m_statusEdit;
    QPointer<QCheckBox> m_messageBoxOnError;
    QPointer<QCheckBox> m_stopOnFirstError;
    QPointer<QCheckBox> m_logToWindow;
    QPointer<QCheckBox> m_logToFile;
    QPointer<QTreeWidget> m_list;
};
