#include "projector/tool/ProjrCtrlTool.h"

#include "app/shell/CMainFrame.h"
#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameHost.h"
#include "app/shell/MainFrameResources.h"
#include "app/tools/QVDocTemplate.h"
#include "app/tools/ToolRegistry.h"
#include "app/widgets/SvgIconEngine.h"
#include "layout/fields/FieldList.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "log/streams/tostream.h"
#include "platform/gui/CommandActions.h"
#include "platform/settings/Profile.h"
#include "projector/autolock/AlfDvtTestAdapter.h"
#include "projector/autolock/BuiltInButtonCommands.h"
#include "projector/batch/BatchFilePage.h"
#include "projector/executor/I2CConsumer.h"
#include "projector/tool/ProjControl_I2CPage.h"
#include "projector/tool/ProjectorControlDocument.h"
#include "projector/tool/ProjectorFileDlg.h"
#include "projector/tool/ProjrCtrlFrame.h"
#include "projector/tool/ProjrCtrlView.h"

#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace
{
ProjrCtrlTool* g_tool = nullptr;

CMainFrame* MainFrame()
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app ? dynamic_cast<CMainFrame*>(app->GetMainFrame()) : nullptr;
}

// The toolbar's buttons in order (0: a separator) with their picture and
// tip; "Run..." is a drop-down with text and no picture.
struct ToolButton
{
    std::uint32_t id;
    const char* icon;
    const char* tip;
};
constexpr ToolButton kToolButtons[] = {
    {ProjrCtrlTool::kOpenFileList, "projector-open", "Open new .projector file"},
    {0, nullptr, nullptr},
    {ProjrCtrlView::kToggleMode, "projector-mode", "Toggle immediate vs. manual mode"},
    {ProjrCtrlView::kSendChanged, "projector-send", "Send changed data to projector"},
    {ProjrCtrlView::kSendAll, "projector-sendall", "Send all of current page's data to projector"},
    {ProjrCtrlView::kRead, "projector-read", "Read data from projector"},
    {0, nullptr, nullptr},
    {ProjrCtrlView::kRecord, "projector-record", "Record new batch file"},
    {ProjrCtrlView::kStopRecording, "projector-stoprecord", "Stop recording batch file"},
    {ProjrCtrlTool::kRunBatch, nullptr, "Run a batch file"},
    {0, nullptr, nullptr},
    {ProjrCtrlView::kSaveSettings, "projector-save", "Save projector settings to a file"},
    {ProjrCtrlView::kRestoreSettings, "projector-restore", "Restore projector settings from a file"},
};

// The tool's own menu, merged into the main menu while its frame is active:
// every command of the toolbar also has a keyboard route (Alt+P and the
// item's letter).
zyn::MenuModel ToolMenu()
{
    using zyn::MenuItem;
    return zyn::MenuModel({MenuItem::Popup(
        ProjrCtrlTool::kMenuText,
        {MenuItem::Command(ProjrCtrlTool::kOpenFileList, "&Open .projector Files..."), MenuItem::Separator(),
         MenuItem::Command(ProjrCtrlView::kRead, "&Read from Projector"),
         MenuItem::Command(ProjrCtrlView::kSendChanged, "Send &Changed Data"),
         MenuItem::Command(ProjrCtrlView::kSendAll, "Send &All Data of the Page"),
         MenuItem::Command(ProjrCtrlView::kToggleMode, "&Immediate Mode"),
         MenuItem::Command(ProjrCtrlView::kToggleHex, "&Hex Display"), MenuItem::Separator(),
         MenuItem::Command(ProjrCtrlView::kRecord, "Recor&d Batch File..."),
         MenuItem::Command(ProjrCtrlView::kStopRecording, "S&top Recording"),
         MenuItem::Command(ProjrCtrlTool::kRunBatch, "R&un Batch File"), MenuItem::Separator(),
         MenuItem::Command(ProjrCtrlView::kSaveSettings, "Sa&ve Settings to a File..."),
         MenuItem::Command(ProjrCtrlView::kRestoreSettings, "Restore Settings from a &File...")})});
}

BatchFilePage* CurrentBatchPage()
{
    ProjrCtrlTool* tool = ProjrCtrlTool::Get();
    ProjectorControlDocument* document = tool ? tool->GetDocument() : nullptr;
    return document ? dynamic_cast<BatchFilePage*>(document->GetBatchPage()) : nullptr;
}

// A command or a wait holds the link it started with until it ends, and so
// does a transaction waiting for its reply (it lets events run meanwhile).
bool LinkInUse(I2C* link)
{
    return I2CConsumer::GetInstance()->IsBusy() || (link && link->IsInTransaction());
}
} // namespace

ProjrCtrlTool* ProjrCtrlTool::Get()
{
    return g_tool;
}

void ProjrCtrlTool::RegisterClass()
{
    ToolRegistry::Register(kClassName, [] { return std::make_unique<ProjrCtrlTool>(); });
}

ProjrCtrlTool::ProjrCtrlTool() : m_log(std::make_unique<tostream>(kToolName))
{
    *m_log << LogBold << kToolName << " : " << kVersion << std::endl << LogPlain;
    SetCancel(false);
    g_tool = this;
    IProjectorHost::Set(this);
    m_template = std::make_unique<QVDocTemplate>(
        this, kResourceId, [] { return std::make_unique<ProjectorControlDocument>(); },
        [this] { return std::make_unique<ProjrCtrlFrame>(m_documentSerial); },
        [] { return std::make_unique<ProjrCtrlView>(); }, ToolMenu());
    ProjectorControlDocument::SetFileListEditor(
        []
        {
            ProjectorFileDlg dialog(CProjMgrApp::MainWindow());
            return dialog.exec() == QDialog::Accepted;
        });
    ProjectorControlDocument::SetAutoPageFactory(
        [](ProjectorControlDocument::AutoPage kind) -> std::unique_ptr<CSelectionPage>
        {
            if (kind == ProjectorControlDocument::AutoPage::Manual)
                return std::make_unique<ProjControl_I2CPage>();
            return std::make_unique<BatchFilePage>();
        });
    // The "alfdvt" buttons of every panel drive the autolock test; it takes
    // in what the user typed on the current page before it asks the device.
    BuiltInButtonCommands::SetAutolockTestFactory(
        []
        {
            return std::make_unique<AlfDvtTestAdapter>(
                []
                {
                    if (ProjrCtrlView* view = ProjrCtrlView::Get())
                        view->CommitCurrentPageEdits();
                });
        });
    AddI2CSettingsListener(this);
    ScanCommandLine();
    OnCommand(kOpenFileList, [this] { OnOpenFileList(); });
}

ProjrCtrlTool::~ProjrCtrlTool()
{
    // The shell is tearing its tool records down: it hears nothing more.
    m_destroying = true;
    m_debug.Stop();
    m_transport.reset();
    m_retired.clear();
    RemoveI2CSettingsListener(this);
    CloseTool();
    m_template.reset();
    DestroyToolBar();
    BuiltInButtonCommands::DeleteAutolockTest();
    BuiltInButtonCommands::SetAutolockTestFactory(nullptr);
    ProjectorControlDocument::SetFileListEditor(nullptr);
    ProjectorControlDocument::SetAutoPageFactory(nullptr);
    if (IProjectorHost::Get() == this)
        IProjectorHost::Set(nullptr);
    g_tool = nullptr;
}

void ProjrCtrlTool::ScanCommandLine()
{
    CProjMgrApp* app = CProjMgrApp::Get();
    if (!app)
        return;
    const std::size_t prefix = std::char_traits<char>::length(kRunBatchOption);
    for (const CString& argument : app->GetCommandLineInfo().GetRawArguments())
    {
        const std::string& text = argument.str();
        if (text.size() < prefix ||
            CString(text.substr(0, prefix).c_str()).CompareNoCase(kRunBatchOption) != 0)
            continue;
        if (!m_runBatchRequested)
        {
            m_runBatchRequested = true;
            m_runBatchArgument = argument;
            m_runBatchPath = CString(text.substr(prefix).c_str());
            app->GetCommandLineRuns().Expect(argument);
            continue;
        }
        // Only the first runs; one that does not run is said, not dropped.
        if (tostream* errors = app->GetErrorLog())
            *errors << LogError << text << " is ignored: only the first " << kRunBatchOption << " runs ("
                    << m_runBatchArgument << ")." << std::endl
                    << LogNormal;
    }
}

const CString& ProjrCtrlTool::GetName() const
{
    static const CString name(kToolName);
    return name;
}

void ProjrCtrlTool::Initialize(unsigned int)
{
    m_template->LoadTemplate();
    CreateToolBar();
}

void ProjrCtrlTool::CreateToolBar()
{
    CMainFrame* frame = MainFrame();
    if (!frame || m_toolBar)
        return;
    auto* bar = new QToolBar(QString::fromUtf8(kToolName), frame); // owned by the main window
    bar->setObjectName(QStringLiteral("Bar%1").arg(kResourceId));
    bar->setIconSize(QSize(16, 16));
    for (const ToolButton& button : kToolButtons)
    {
        if (button.id == 0)
        {
            bar->addSeparator();
            continue;
        }
        QAction* action = zyn::MakeCommandAction(bar, button.id, button.tip);
        action->setToolTip(QString::fromUtf8(button.tip));
        action->setStatusTip(QString::fromUtf8(button.tip));
        if (button.icon)
            action->setIcon(
                SvgIconEngine::Icon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(button.icon))));
        else
        {
            action->setText(QStringLiteral("Run..."));
            action->setIconText(QStringLiteral("Run...")); // a tool button would drop the dots
        }
        zyn::ConnectCommand(*action, *frame, bar);
        bar->addAction(action);
        if (button.id != kRunBatch)
            continue;
        // The whole button opens the list of recent batch files.
        auto* menu = new QMenu(bar);
        action->setMenu(menu);
        QObject::connect(menu, &QMenu::aboutToShow, menu,
                         [menu]
                         {
                             menu->clear();
                             if (BatchFilePage* page = CurrentBatchPage())
                                 page->FillRecentMenu(*menu);
                         });
        QObject::connect(menu, &QMenu::hovered, menu,
                         [frame](QAction* item)
                         { frame->SetStatusText(CString::FromQString(item->statusTip())); });
        QObject::connect(menu, &QMenu::aboutToHide, menu,
                         [frame] { frame->SetStatusText(mainframe::kIdleMessage); });
        QObject::connect(menu, &QMenu::triggered, menu,
                         [](QAction* item)
                         {
                             if (BatchFilePage* page = CurrentBatchPage())
                                 page->OnRecentCommand(item->data().toUInt());
                         });
        if (auto* tool = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
        {
            tool->setPopupMode(QToolButton::InstantPopup);
            tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
    }
    auto* spacer = new QWidget(bar);
    spacer->setFixedWidth(64);
    bar->addWidget(spacer);
    frame->addToolBar(Qt::TopToolBarArea, bar);
    frame->AddControlBar(*bar, kResourceId);
    bar->hide();
    m_toolBar = bar;
    m_toolBarUpdater = std::make_unique<zyn::ActionsUpdater>(*bar, *frame);
    if (CProjMgrApp* app = CProjMgrApp::Get())
        app->AddCommandUISource(*m_toolBarUpdater);
}

void ProjrCtrlTool::DestroyToolBar()
{
    if (m_toolBarUpdater)
    {
        if (CProjMgrApp* app = CProjMgrApp::Get())
            app->RemoveCommandUISource(*m_toolBarUpdater);
        m_toolBarUpdater.reset();
    }
    delete m_toolBar.data();
}

void ProjrCtrlTool::ShowToolBar(bool show)
{
    if (m_toolBar)
        m_toolBar->setVisible(show);
}

QWidget* ProjrCtrlTool::GetRunButton() const
{
    if (!m_toolBar)
        return nullptr;
    QAction* action = zyn::FindCommandAction(*m_toolBar, kRunBatch);
    return action ? m_toolBar->widgetForAction(action) : nullptr;
}

bool ProjrCtrlTool::IsRecording()
{
    ProjrCtrlView* view = ProjrCtrlView::Get();
    return view && view->IsRecording();
}

void ProjrCtrlTool::Record(std::string_view record)
{
    if (ProjrCtrlView* view = ProjrCtrlView::Get())
        view->Record(record);
}

void ProjrCtrlTool::SetProject(QVProject* project)
{
    m_project = project;
    if (project)
        LogFileList();
    else
    {
        m_debug.Stop();
        DropTransport();
    }
}

bool ProjrCtrlTool::ShowTool()
{
    if (!m_document)
    {
        auto* document = dynamic_cast<ProjectorControlDocument*>(m_template->CreateNewDocument());
        if (!document)
            return false;
        m_document = document;
        ++m_documentSerial;
        ForgetSettings();
        document->LoadProjectorFiles();
        // What the user changes on a panel is what a settings file keeps;
        // values read from the device come through the command producer.
        document->GetPageProducer().SetChangeListener(
            [this](const Field& field)
            {
                if (ProjrCtrlView::IsSettingsField(field.GetName()))
                    SetSettingsModified(true);
            });
    }
    if (!m_document->ActivateFirstView())
        if (!m_template->OpenDocumentFrame(m_document, nullptr, true))
            m_document = nullptr;
    return true;
}

void ProjrCtrlTool::CloseTool()
{
    // The panel's fields go with the document: nothing is left to save.
    ForgetSettings();
    m_document = nullptr;
    if (!m_template)
        return;
    for (zyn::Document* document : m_template->GetDocuments())
        document->OnCloseDocument();
}

void ProjrCtrlTool::OnFrameDestroyed(std::uint64_t documentSerial)
{
    // After OK in the file list the old frame goes from the event loop, when
    // the new document's frame is already up: the toolbar and the link are
    // the new frame's then.
    if (documentSerial != m_documentSerial && m_document)
        return;
    ForgetSettings();
    m_document = nullptr;
    ReleaseTransport();
    ShowToolBar(false);
}

bool ProjrCtrlTool::Save()
{
    // Quitting does what it always did: the values live in the device, and a
    // settings file is written only when the user asks for one.
    if (CProjMgrApp* app = CProjMgrApp::Get(); app && app->IsSavingBeforeExit())
        return true;
    ProjrCtrlView* view = ProjrCtrlView::Get();
    if (!m_document || !view)
        return true;
    // A value still being typed into a box is part of what the user sees.
    view->CommitPendingEdits();
    if (!m_settingsModified)
        return true;
    CString path = m_settingsPath;
    if (path.IsEmpty())
        path = view->ChooseSettingsFile(true);
    if (path.IsEmpty())
        return false;
    // A file that cannot be written was reported; the settings stay unsaved,
    // and the other tools are still saved.
    view->SaveSettings(path);
    return true;
}

void ProjrCtrlTool::OnSettingsFile(const CString& path)
{
    m_settingsPath = path;
    SetSettingsModified(false);
}

void ProjrCtrlTool::SetSettingsModified(bool modified)
{
    if (modified == m_settingsModified)
        return;
    m_settingsModified = modified;
    // The shell enables Save and Save All and marks the tool's item from
    // its record of the tool.
    if (CProjMgrApp* app = CProjMgrApp::Get(); app && !m_destroying)
        app->SetToolModified(this, modified ? 1 : 0);
}

void ProjrCtrlTool::ForgetSettings()
{
    m_settingsPath = CString();
    SetSettingsModified(false);
}

bool ProjrCtrlTool::TakeRunBatch()
{
    if (!m_runBatchRequested || m_runBatchTaken)
        return false;
    m_runBatchTaken = true;
    return true;
}

bool ProjrCtrlTool::OnIdle(long)
{
    // While a signal's close is under way the cancel stays set, told once:
    // a run still to start (the command line's, started below) stops at
    // once instead of running to its end before the program may end.
    const CProjMgrApp* app = CProjMgrApp::Get();
    if (app && app->GetEndSignal() != 0)
    {
        if (!std::exchange(m_cancelKeptForEnd, true))
            *m_log << LogError << LogBold << kCanceledText << std::endl << LogNormal << LogPlain;
        CancelFor(app->EndSignalReason());
    }
    else
    {
        m_cancelKeptForEnd = false;
        if (GetCancel())
        {
            *m_log << LogError << LogBold << kCanceledText << std::endl << LogNormal << LogPlain;
            SetCancel(false);
        }
    }
    FieldList::GetInstance().SetValue("_Source", Value(""));
    if (!m_retired.empty() &&
        std::none_of(m_retired.begin(), m_retired.end(), [](const auto& link) { return LinkInUse(link.get()); }))
        m_retired.clear();
    if (m_runBatchRequested && !m_runBatchStarted)
    {
        m_runBatchStarted = true;
        ShowTool();
    }
    return false;
}

I2C* ProjrCtrlTool::GetTransport()
{
    if (!m_transport)
    {
        m_link = zyn::LinkIdentityOf(-1);
        m_transport = CreateI2CDriver(nullptr, -1);
        if (m_transport)
            m_debug.Start(CProjMgrApp::MainWindow());
    }
    return m_transport.get();
}

zyn::LinkIdentity ProjrCtrlTool::GetCurrentLinkIdentity()
{
    // Before the first use: the link the settings would make now.
    return m_transport ? m_link : zyn::LinkIdentityOf(-1);
}

void ProjrCtrlTool::TellRefused(const CString& text)
{
    IProjectorHost::TellRefused(text);
    if (CMainFrame* frame = MainFrame())
        frame->SetStatusText(text);
}

void ProjrCtrlTool::DropTransport()
{
    if (!m_transport)
        return;
    // A command pumping events in a wait may be what changed the settings:
    // its link stays alive until the command is through.
    if (LinkInUse(m_transport.get()))
        m_retired.push_back(std::move(m_transport));
    m_transport.reset();
}

void ProjrCtrlTool::OnI2CSettingsChanged()
{
    m_debug.Stop();
    DropTransport();
}

void ProjrCtrlTool::ReleaseTransport()
{
    m_debug.Stop();
    DropTransport();
}

std::vector<ProjectorFileEntry> ProjrCtrlTool::LoadFileList() const
{
    return ProjectorFileList::Load(zyn::GetProfile());
}

bool ProjrCtrlTool::SaveFileList(const std::vector<ProjectorFileEntry>& entries)
{
    return ProjectorFileList::Save(zyn::GetProfile(), entries);
}

void ProjrCtrlTool::LogFileList()
{
    ProjectorFileList::Log(*m_log, zyn::GetProfile());
}

void ProjrCtrlTool::OnOpenFileList()
{
    if (ProjectorControlDocument::EditFileList())
    {
        // A batch run goes with the document's pages: its log says why.
        if (auto* batch = m_document ? dynamic_cast<BatchFilePage*>(m_document->GetBatchPage()) : nullptr)
            batch->EndRun("the .projector files were opened again");
        CloseTool();
        ShowTool();
    }
    LogFileList();
}
