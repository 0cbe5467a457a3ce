#include "projector/batch/BatchFilePage.h"

#include "platform/FileExists.h"
#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameHost.h"
#include "app/shell/MainFrameResources.h"
#include "app/shell/waits/ReplyWaitPump.h"
#include "app/tools/Helper.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkClaims.h"
#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"
#include "platform/TextEncoding.h"
#include "projector/batch/BatchEventPump.h"
#include "projector/batch/CPause.h"
#include "projector/executor/IProjectorHost.h"
#include "projector/tool/FileDialogService.h"
#include "projector/tool/ProjrCtrlTool.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
// Tips longer than this are shortened in the middle.
constexpr int kTipLength = 260;

zyn::IMainFrame* MainFrame()
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app ? app->GetMainFrame() : nullptr;
}

void StatusBarMessage(const CString& text)
{
    if (zyn::IMainFrame* frame = MainFrame())
        frame->SetStatusText(text);
}

CString FileNameOf(const CString& path)
{
    const std::string& text = path.str();
    const std::size_t slash = text.find_last_of("/\\");
    return CString(slash == std::string::npos ? text : text.substr(slash + 1));
}

// The path shortened in the middle, as the system compacts paths for tips.
QString CompactPath(const CString& path)
{
    const QString text = path.ToQString();
    if (text.size() <= kTipLength)
        return text;
    const int keep = (kTipLength - 3) / 2;
    return text.left(keep) + QStringLiteral("...") + text.right(kTipLength - 3 - keep);
}

QPushButton* Button(QWidget& parent, const char* text, int id)
{
    auto* button = new QPushButton(QString::fromUtf8(text), &parent);
    button->setAutoDefault(false);
    zyn::SetControlId(*button, id);
    return button;
}

QCheckBox* CheckBox(QWidget& parent, const char* text, int id)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), &parent);
    zyn::SetControlId(*box, id);
    return box;
}

// How a batch run's end reason weighs against another run of the same start.
CommandLineRuns::Outcome RunOutcomeOf(int reason)
{
    switch (reason)
    {
    case BatchInterpreter::kCompleted:
        return CommandLineRuns::Outcome::Success;
    case BatchInterpreter::kInterrupted:
        return CommandLineRuns::Outcome::Interrupted;
    default:
        return CommandLineRuns::Outcome::Failure;
    }
}

// Whether the main window's close has been carried out (or the program ends
// otherwise): its tools' windows go with it.
bool ShutDownBegun()
{
    const Helper* helper = GetHelper();
    return helper && helper->HasShutDownBegun();
}

CString RunOutcomeWord(int reason)
{
    switch (reason)
    {
    case BatchInterpreter::kCompleted:
        return "completed";
    case BatchInterpreter::kInterrupted:
        return "interrupted";
    default:
        return "error";
    }
}
} // namespace

BatchFilePage::Run::Run(IBatchRunView* view, std::unique_ptr<IBatchEvents> pump)
    : events(pump ? std::move(pump) : std::make_unique<BatchEventPump>()), interpreter(view, *events)
{
}

BatchFilePage::BatchFilePage(std::unique_ptr<IBatchEvents> events)
    : CSelectionPage("Batch Files", kTemplateId), m_run(std::make_shared<Run>(this, std::move(events))),
      m_queue(std::make_unique<QObject>())
{
    LoadRecentFiles();
    // While this page is shown the page commands of the view do not apply.
    for (std::uint32_t id : {10106u, 10107u, 42003u})
        zyn::CommandTarget::OnUpdate(id, [](zyn::CmdUI& cmdUI) { cmdUI.Enable(false); });
    OnCommand(kRunId, [this] { OnRun(); });
    OnCommand(kStopId, [this] { OnStop(); });
    OnCommand(kResumeId, [this] { OnResume(); });
    OnCommandRange(kChooseFileCommand, kLastRecentCommand, [this](std::uint32_t id) { OnRecentCommand(id); });
    OnUpdateRange(kChooseFileCommand, kLastRecentCommand, [](zyn::CmdUI& cmdUI) { cmdUI.Enable(true); });
}

BatchFilePage::~BatchFilePage()
{
    *m_alive = false;
    // A run still pumping events further up the stack ends at its next step
    // and no longer reaches this page. Its log says why it ended, as the
    // page and its status line go: a page that was not told why goes with
    // its window, or with the main window.
    WindowClosed();
    m_run->interpreter.DetachView();
}

void BatchFilePage::EndRun(const CString& why)
{
    m_run->interpreter.Interrupt(why);
}

void BatchFilePage::WindowClosed()
{
    // A signal's end closes the windows too, but it was the signal.
    const CProjMgrApp* app = CProjMgrApp::Get();
    if (const CString signalled = app ? app->EndSignalReason() : CString(); !signalled.IsEmpty())
        EndRun(signalled);
    else
        EndRun(ShutDownBegun() ? CString("the main window was closed")
                               : CString("the ") + ProjrCtrlTool::kToolName + " window was closed");
}

void BatchFilePage::OnInitDialog(QWidget& panel)
{
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(10, 10, 10, 10);

    auto* buttons = new QHBoxLayout;
    m_runButton = Button(panel, "Run Batch File >>", kRunId);
    m_stopButton = Button(panel, "Stop", kStopId);
    m_resumeButton = Button(panel, "Resume", kResumeId);
    buttons->addWidget(m_runButton);
    buttons->addWidget(m_stopButton);
    buttons->addWidget(m_resumeButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    QObject::connect(m_runButton, &QPushButton::clicked, m_runButton, [this] { OnRun(); });
    QObject::connect(m_stopButton, &QPushButton::clicked, m_stopButton, [this] { OnStop(); });
    QObject::connect(m_resumeButton, &QPushButton::clicked, m_resumeButton, [this] { OnResume(); });

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(QStringLiteral("Status:"), &panel));
    m_statusEdit = new QLineEdit(&panel);
    m_statusEdit->setReadOnly(true);
    m_statusEdit->setMinimumWidth(320);
    zyn::SetControlId(*m_statusEdit, kStatusId);
    statusRow->addWidget(m_statusEdit, 1);
    layout->addLayout(statusRow);

    m_list = new QTreeWidget(&panel);
    zyn::SetControlId(*m_list, kListId);
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({QStringLiteral("Recently used batch files")});
    m_list->setRootIsDecorated(false);
    m_list->setMinimumSize(420, 160);
    m_list->header()->setStretchLastSection(true);
    QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, m_list, [this] { OnRun(); });
    layout->addWidget(m_list, 1);

    auto* options = new QHBoxLayout;
    auto* errors = new QGroupBox(QStringLiteral("Error Options"), &panel);
    auto* errorLayout = new QVBoxLayout(errors);
    m_messageBoxOnError = CheckBox(*errors, "Display message box on error", kMessageBoxOnErrorId);
    m_stopOnFirstError = CheckBox(*errors, "Stop Batch File on first error", kStopOnFirstErrorId);
    errorLayout->addWidget(m_messageBoxOnError);
    errorLayout->addWidget(m_stopOnFirstError);
    errorLayout->addStretch();
    auto* logging = new QGroupBox(QStringLiteral("Logging Options"), &panel);
    auto* loggingLayout = new QVBoxLayout(logging);
    m_logToWindow = CheckBox(*logging, "Log to output window (verbose)", kLogToWindowId);
    m_logToFile = CheckBox(*logging, "Log to file", kLogToFileId);
    loggingLayout->addWidget(m_logToWindow);
    loggingLayout->addWidget(m_logToFile);
    auto* logNote =
        new QLabel(QStringLiteral("(log filename is same as batch file, but with .log extension)"), logging);
    logNote->setWordWrap(true);
    loggingLayout->addWidget(logNote);
    options->addWidget(errors, 1);
    options->addWidget(logging, 1);
    layout->addLayout(options);
    layout->addWidget(new QLabel(QStringLiteral("(press F1 for help on batch file commands)"), &panel));

    UpdateData(false);
    m_resumeEnabled = false;
    m_stopEnabled = m_run->interpreter.GetState() != BatchInterpreter::kIdle;
    ApplyButtonStates();
    LoadRecentFiles();
    FillList();
    if (m_list->topLevelItemCount() > 0)
    {
        m_list->setCurrentItem(m_list->topLevelItem(0));
        m_list->scrollToItem(m_list->topLevelItem(0));
    }
    m_list->setFocus();
}

bool BatchFilePage::UpdateData(bool saveAndValidate)
{
    BatchOptions& options = m_run->interpreter.Options();
    if (saveAndValidate)
    {
        if (m_messageBoxOnError)
        {
            options.messageBoxOnError = m_messageBoxOnError->isChecked();
            options.stopOnFirstError = m_stopOnFirstError->isChecked();
            options.logToWindow = m_logToWindow->isChecked();
            options.logToFile = m_logToFile->isChecked();
        }
        return true;
    }
    if (m_messageBoxOnError)
    {
        m_messageBoxOnError->setChecked(options.messageBoxOnError);
        m_stopOnFirstError->setChecked(options.stopOnFirstError);
        m_logToWindow->setChecked(options.logToWindow);
        m_logToFile->setChecked(options.logToFile);
    }
    if (m_statusEdit)
        m_statusEdit->setText(m_status.ToQString());
    return true;
}

void BatchFilePage::ApplyButtonStates()
{
    if (m_runButton)
        m_runButton->setEnabled(m_runEnabled);
    if (m_stopButton)
        m_stopButton->setEnabled(m_stopEnabled);
    if (m_resumeButton)
        m_resumeButton->setEnabled(m_resumeEnabled);
}

bool BatchFilePage::HasWindow() const
{
    return GetWindow() != nullptr;
}

void BatchFilePage::EnableRun(bool enable)
{
    m_runEnabled = enable;
    ApplyButtonStates();
}

void BatchFilePage::EnableStop(bool enable)
{
    m_stopEnabled = enable;
    ApplyButtonStates();
}

void BatchFilePage::EnableResume(bool enable)
{
    m_resumeEnabled = enable;
    ApplyButtonStates();
}

void BatchFilePage::FocusResume()
{
    if (m_resumeButton)
        m_resumeButton->setFocus();
}

void BatchFilePage::SetStatus(const CString& text)
{
    m_status = text;
    if (!HasWindow())
        return;
    UpdateData(false);
    if (QWidget* window = GetWindow())
        window->repaint();
}

void BatchFilePage::ShowOptions(const BatchOptions&)
{
    UpdateData(false);
}

bool BatchFilePage::CanPause() const
{
    // Nobody is there to answer or to press Resume in a silent batch run.
    const CProjMgrApp* app = CProjMgrApp::Get();
    return !(app && app->IsBatch());
}

CString BatchFilePage::AskPause(const CString& message)
{
    CString response;
    CPause dialog(CProjMgrApp::MainWindow());
    dialog.SetMessage(message, response);
    dialog.exec();
    return response;
}

CString BatchFilePage::ChooseFile() const
{
    FileDialogRequest request;
    request.defaultExtension = "bf";
    request.filter = "Batch Files (*.bf)|*.bf|All Files (*.*)|*.*||";
    request.mustExist = true;
    return GetFileDialogService().ChooseFile(request, CProjMgrApp::MainWindow());
}

void BatchFilePage::OnRun()
{
    CString path;
    const int index =
        m_list && m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
    if (index > 0 && static_cast<std::size_t>(index - 1) < m_recent.size())
        path = m_recent[static_cast<std::size_t>(index - 1)];
    else
        path = ChooseFile();
    StartRun(path);
}

void BatchFilePage::StartRun(const CString& path)
{
    if (path.IsEmpty() || !UpdateData(true))
        return;
    AddRecentFile(path);
    RequestRun(path);
}

void BatchFilePage::OnStop()
{
    if (IProjectorHost* host = IProjectorHost::Get())
        host->SetCancel(true);
    m_run->interpreter.Stop();
}

void BatchFilePage::OnResume()
{
    m_run->interpreter.Resume();
}

void BatchFilePage::OnRecentCommand(std::uint32_t id)
{
    CString path;
    if (id == kChooseFileCommand)
        path = ChooseFile();
    else if (const std::size_t index = id - kFirstRecentCommand; index < m_recent.size())
        path = m_recent[index];
    StartRun(path);
}

void BatchFilePage::FillRecentMenu(QMenu& menu)
{
    auto add = [&](const QString& text, std::uint32_t id, const CString& prompt)
    {
        QAction* action = menu.addAction(text);
        action->setData(id);
        action->setStatusTip(prompt.ToQString());
    };
    add(QStringLiteral("Choose a batch file..."), kChooseFileCommand, "Choose a batch file to run");
    if (!m_recent.empty())
        menu.addSeparator();
    for (std::size_t i = 0; i < m_recent.size() && kFirstRecentCommand + i <= kLastRecentCommand; ++i)
        add(FileNameOf(m_recent[i]).ToQString(), kFirstRecentCommand + static_cast<std::uint32_t>(i),
            "Run: " + m_recent[i]);
}

void BatchFilePage::ShowRecentMenu(QWidget* button)
{
    QMenu menu(button ? button : CProjMgrApp::MainWindow());
    FillRecentMenu(menu);
    QObject::connect(&menu, &QMenu::hovered, &menu,
                     [](QAction* action) { StatusBarMessage(CString::FromQString(action->statusTip())); });
    const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
    QAction* chosen = menu.exec(at);
    StatusBarMessage(mainframe::kIdleMessage);
    if (chosen)
        OnRecentCommand(chosen->data().toUInt());
}

void BatchFilePage::LoadRecentFiles()
{
    m_recent.clear();
    const zyn::Profile& profile = zyn::GetProfile();
    for (std::size_t i = 1; i <= kMaxRecentFiles; ++i)
    {
        const CString key = CString::Formatted("RecentBatchFile%zu", i);
        const CString path = profile.GetProfileString(kSection, key, "");
        if (zyn::FileExists(path))
            m_recent.push_back(path);
    }
}

void BatchFilePage::SaveRecentFiles() const
{
    std::vector<std::pair<CString, CString>> entries;
    for (std::size_t i = 1; i <= kMaxRecentFiles; ++i)
        entries.emplace_back(CString::Formatted("RecentBatchFile%zu", i),
                             i <= m_recent.size() ? m_recent[i - 1] : CString());
    zyn::GetProfile().WriteProfileStrings(kSection, entries);
}

void BatchFilePage::AddRecentFile(const CString& path)
{
    std::erase(m_recent, path);
    if (zyn::FileExists(path))
        m_recent.push_front(path);
    while (m_recent.size() > kMaxRecentFiles)
        m_recent.pop_back();
    SaveRecentFiles();
    FillList();
    if (m_list && m_list->topLevelItemCount() > 1)
    {
        m_list->setCurrentItem(m_list->topLevelItem(1));
        m_list->scrollToItem(m_list->topLevelItem(1));
    }
}

void BatchFilePage::FillList()
{
    if (!m_list)
        return;
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    const int scrollBar = m_list->verticalScrollBar()->sizeHint().width();
    m_list->setColumnWidth(0, std::max(0, m_list->width() - scrollBar - 4));
    auto* select = new QTreeWidgetItem(m_list, {QString::fromUtf8(kSelectItem)});
    select->setToolTip(0, QStringLiteral("Choose a batch file to run"));
    for (const CString& path : m_recent)
    {
        auto* item = new QTreeWidgetItem(m_list, {FileNameOf(path).ToQString()});
        item->setToolTip(0, CompactPath(path));
    }
    m_list->setUpdatesEnabled(true);
}

int BatchFilePage::RunWithStatus(const CString& path)
{
    if (path.IsEmpty())
        return m_run->interpreter.GetEndReason();
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<Run> run = m_run; // outlives this page if it goes during the run
    EnableStop(true);
    SetStatus("Batchfile running...");
    int reason = 0;
    {
        // A run against a board that does not answer spends nearly all its
        // time in reply waits: its Stop must be taken there too.
        const zyn::ReplyWaitPump::LiveControls stop({kStopId});
        reason = run->interpreter.RunBatchFile(path);
    }
    if (alive.expired())
        return reason;
    if (run->interpreter.GetState() == BatchInterpreter::kIdle)
    {
        // Also when the file never opened: nothing runs any more.
        EnableStop(false);
        EnableResume(false);
        EnableRun(true);
    }
    if (run->interpreter.WasRefused())
    {
        SetStatus("Batchfile refused: a download holds the link");
        return reason;
    }
    switch (reason)
    {
    case BatchInterpreter::kCompleted:
        SetStatus("Batchfile completed");
        break;
    case BatchInterpreter::kInterrupted:
        SetStatus("Batchfile interrupted");
        break;
    case BatchInterpreter::kError:
        SetStatus("Batchfile had an error");
        break;
    default:
        SetStatus("");
        break;
    }
    return reason;
}

void BatchFilePage::RequestRun(const CString& path, std::function<void(int)> done)
{
    QTimer::singleShot(0, m_queue.get(),
                       [this, path, done = std::move(done)]
                       {
                           m_downloadWaitTold = false; // told once a run
                           // `this` may be gone once the run has ended.
                           const int reason = RunTellingDownloadWaits(path, "Batch file " + zyn::Readable(path));
                           if (done)
                               done(reason);
                       });
}

void BatchFilePage::RequestRunWhenLinkFree(const CString& path, std::function<void(int)> done, bool lookAgain)
{
    QTimer::singleShot(lookAgain ? kLinkLookInterval : 0, m_queue.get(),
                       [this, path, done = std::move(done)]() mutable
                       {
                           ProjrCtrlTool* tool = ProjrCtrlTool::Get();
                           const CString run = zyn::Readable(tool ? tool->GetRunBatchArgument() : path);
                           if (TellDownloadWait(run))
                           {
                               RequestRunWhenLinkFree(path, std::move(done), true);
                               return;
                           }
                           // `this` may be gone once the run has ended.
                           const int reason = RunTellingDownloadWaits(path, run);
                           if (done)
                               done(reason);
                       });
}

int BatchFilePage::RunTellingDownloadWaits(const CString& path, const CString& run)
{
    // A download that starts between the run's lines (during its pause)
    // runs to its end before the next one, in the events the run lets
    // through: the run waits for it, and says so.
    QTimer watch;
    watch.setInterval(kLinkLookInterval);
    QObject::connect(&watch, &QTimer::timeout, m_queue.get(), [this, run] { TellDownloadWait(run); });
    watch.start();
    return RunWithStatus(path);
}

bool BatchFilePage::TellDownloadWait(const CString& run)
{
    IProjectorHost* host = IProjectorHost::Get();
    const std::string holder = host ? GetLinkClaims().HolderOf(host->GetCurrentLinkIdentity()) : std::string();
    if (holder.empty())
        return false;
    if (m_downloadWaitTold)
        return true;
    m_downloadWaitTold = true;
    const CString text = run + " waits until " + holder.c_str() + " has ended its download.";
    host->TellRefused(text);
    // Under way, the run log file shows the wait as a gap between two
    // lines: the line says why.
    if (m_run->interpreter.GetState() != BatchInterpreter::kIdle)
        m_run->interpreter.LogFileLine(text);
    return true;
}

void BatchFilePage::OnActivate(bool active)
{
    CSelectionPage::OnActivate(active);
    if (!active || m_run->interpreter.GetState() != BatchInterpreter::kIdle)
        return;
    ProjrCtrlTool* tool = ProjrCtrlTool::Get();
    if (!tool || !tool->TakeRunBatch())
        return;
    const CString path = tool->GetRunBatchPath();
    RequestRunWhenLinkFree(path,
               [path, argument = tool->GetRunBatchArgument(), run = m_run](int reason)
               {
                   // The application ends after the batch file, telling how
                   // it went: its exit code, and why when it did not complete
                   // (on standard error when there is no window to show it).
                   // A run the main window's close ended has said why in its
                   // log; the window is gone, and a box would only hold up
                   // the end. So would one after a signal asked for the end:
                   // at a logout nobody answers it, and the session kills the
                   // program before its close saves anything. The text goes
                   // to the "Error Log" then (standard error without a
                   // window), the run log having said why.
                   if (path.IsEmpty())
                       reason = BatchInterpreter::kError;
                   CProjMgrApp* app = CProjMgrApp::Get();
                   const bool closing = ShutDownBegun();
                   const bool signalled = app && app->GetEndSignal() != 0;
                   if (const CString text = RunBatchEndText(path, reason, run->interpreter);
                       !text.IsEmpty() && !closing)
                   {
                       if (tostream* errors = signalled ? app->GetErrorLog() : nullptr)
                           *errors << LogError << text << std::endl << LogNormal;
                       else
                           zyn::MessageBox(text.GetString(), zyn::MB_OK | zyn::MB_ICONERROR);
                   }
                   // A download the same start asked for may still be going:
                   // the last run to end ends the application.
                   if (app && !app->CommandLineRunEnded(argument, reason, RunOutcomeOf(reason),
                                                        RunOutcomeWord(reason)))
                       return;
                   if (QWidget* window = CProjMgrApp::MainWindow(); window && !closing)
                       QMetaObject::invokeMethod(
                           window, [window] { window->close(); }, Qt::QueuedConnection);
               });
}

CString BatchFilePage::RunBatchEndText(const CString& path, int reason, const BatchInterpreter& interpreter)
{
    if (path.IsEmpty())
        return CString::Formatted("Error: %s names no batch file to run.", ProjrCtrlTool::kRunBatchOption);
    if (reason == BatchInterpreter::kInterrupted)
    {
        const CProjMgrApp* app = CProjMgrApp::Get();
        const CString signalled = app ? app->EndSignalReason() : CString();
        return "Batchfile interrupted: " + zyn::Readable(path) +
               (signalled.IsEmpty() ? CString() : " (" + signalled + ")");
    }
    const int failed = interpreter.GetFailedCommands();
    if (reason != BatchInterpreter::kError || failed == 0)
        return CString();
    CString text = CString::Formatted(
        "Batchfile had an error: %s in %s",
        failed == 1 ? "1 command failed" : CString::Formatted("%d commands failed", failed).GetString(),
        zyn::Readable(path).GetString());
    if (interpreter.Options().logToFile)
        text += "\nRun log: " + zyn::Readable(BatchInterpreter::LogFileName(path));
    return text;
}

bool BatchFilePage::PreTranslateMessage(QKeyEvent& key)
{
    if (CSelectionPage::PreTranslateMessage(key))
        return true;
    if (key.type() != QEvent::KeyPress)
        return false;
    if (key.key() == Qt::Key_Escape)
    {
        OnStop();
        return true;
    }
    if (key.key() == Qt::Key_F1)
    {
        zyn::MessageBox(HelpText(), zyn::MB_OK | zyn::MB_ICONINFORMATION, "Batch file commands");
        return true;
    }
    return false;
}

const char* BatchFilePage::HelpText()
{
    // A table: the box's proportional font cannot line columns up with
    // blanks.
    return "<p>Batch file commands, one a line; numbers are hexadecimal unless noted:</p>"
           "<table cellspacing=\"0\" cellpadding=\"2\">"
           "<tr><th align=\"left\">Command</th><th align=\"left\">Arguments</th>"
           "<th align=\"left\">What it does</th></tr>"
           "<tr><td><tt>w</tt>, <tt>write</tt></td><td><i>addr sub data...</i></td>"
           "<td>write data bytes (sub <tt>1234L</tt>: 16-bit sub-address)</td></tr>"
           "<tr><td><tt>s</tt>, <tt>send</tt></td><td><i>addr sub</i> <tt>\"text\"</tt></td>"
           "<td>send text at offset sub (<tt>\\r \\n \\f</tt> allowed)</td></tr>"
           "<tr><td><tt>r</tt>, <tt>read</tt></td><td><i>addr count</i> [<i>expect</i>]</td>"
           "<td>read count bytes; expect: hex bytes or <tt>m 1x0...</tt></td></tr>"
           "<tr><td><tt>sr</tt>, <tt>sendrcv</tt></td><td><i>addr sub n p... m</i> [<i>expect</i>]</td>"
           "<td>send n parameters, read m bytes</td></tr>"
           "<tr><td><tt>d</tt>, <tt>delay</tt></td><td><i>ms</i></td>"
           "<td>wait ms milliseconds (1 to 7FFF; none: 10 ms)</td></tr>"
           "<tr><td><tt>writedelay</tt></td><td><i>ms</i></td><td>decimal milliseconds before every write</td></tr>"
           "<tr><td><tt>c</tt>, <tt>chain</tt></td><td><i>file</i></td><td>run another batch file, then carry on</td></tr>"
           "<tr><td><tt>p</tt>, <tt>pause</tt></td><td>[<i>message</i>]</td><td>wait for Resume</td></tr>"
           "<tr><td><tt>g</tt>, <tt>goto</tt></td><td><tt>begin</tt> | <tt>end</tt></td>"
           "<td>rewind or end the current file</td></tr>"
           "<tr><td><tt>e</tt>, <tt>echo</tt></td><td><i>text</i></td><td>write text to the log</td></tr>"
           "<tr><td><tt>byteswap</tt></td><td><tt>on</tt> | <tt>off</tt></td><td>least significant byte first</td></tr>"
           "<tr><td><tt>alias</tt></td><td><i>name text</i></td><td>name stands for text</td></tr>"
           "<tr><td><tt>options</tt></td><td colspan=\"2\"><tt>chain-relative-to-first-file</tt> | "
           "<tt>chain-relative-to-current-file</tt></td></tr>"
           "</table>"
           "<p>Data tokens: <tt>12</tt> (byte), <tt>1234</tt> (bytes 12 34), <tt>\"ab\"</tt> (00 02 61 62), "
           "<tt>'ab'</tt> (61 62).<br><tt>#</tt> starts a comment on <tt>w</tt>, <tt>r</tt>, <tt>sr</tt> and "
           "<tt>alias</tt> lines only.</p>";
}
