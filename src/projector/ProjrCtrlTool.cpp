/*
 * Runs the projector-control tool: it shows the current document in a frame, keeps the I2C link
 * and writes to the tool's log. GetTransport creates the link on first use; a settings change, the
 * closing of the project or the destruction of a frame drops it. A link that is in use when
 * dropped waits in m_retired until OnIdle finds it free. Each new document gets a serial that its
 * frame hands back when destroyed, so a late frame cannot clear a newer document.
 */
#include "projector/ProjrCtrlTool.h"

#include "app/CProjMgrApp.h"
#include "app/MainFrameHost.h"
#include "app/QVDocTemplate.h"
#include "app/ToolRegistry.h"
#include "layout/FieldList.h"
#include "links/I2CDriverTable.h"
#include "links/I2CLinkSettings.h"
#include "log/tostream.h"
#include "platform/Profile.h"
#include "projector/I2CConsumer.h"
#include "projector/ProjectorControlDocument.h"
#include "projector/ProjectorFileDlg.h"
#include "projector/ProjrCtrlFrame.h"
#include "projector/ProjrCtrlView.h"

namespace
{
ProjrCtrlTool* g_tool = nullptr;

QWidget* MainWindow()
{
    CProjMgrApp* app = CProjMgrApp::Get();
    zyn::IMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? frame->GetWindow() : nullptr;
}

// A command or a wait holds the link it started with until it ends.
bool LinkInUse()
{
    return I2CConsumer::GetInstance()->IsBusy();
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
        [] { return std::make_unique<ProjrCtrlView>(); });
    ProjectorControlDocument::SetFileListEditor(
        []
        {
            ProjectorFileDlg dialog(MainWindow());
            return dialog.exec() == QDialog::Accepted;
        });
    AddI2CSettingsListener(this);
    ScanCommandLine();
    OnCommand(kOpenFileList, [this] { OnOpenFileList(); });
}

ProjrCtrlTool::~ProjrCtrlTool()
{
    m_debug.Stop();
    m_transport.reset();
    m_retired.clear();
    RemoveI2CSettingsListener(this);
    // Closing can destroy frames, which call back through Get, so g_tool stays set until the end
    // and the template goes only after its documents are closed.
    CloseTool();
    m_template.reset();
    ProjectorControlDocument::SetFileListEditor(nullptr);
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
        if (text.size() >= prefix && CString(text.substr(0, prefix).c_str()).CompareNoCase(kRunBatchOption) == 0)
        {
            // The rest of the argument is the path, empty if nothing follows the option; the first
            // match wins.
            m_runBatchRequested = true;
            m_runBatchPath = CString(text.substr(prefix).c_str());
            return;
        }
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
}

void ProjrCtrlTool::SetProject(QVProject* project)
{
    m_project = project;
    if (project)
        LogFileList(true);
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
        // Raised before the frame is opened, because the frame factory reads the current serial.
        ++m_documentSerial;
        document->LoadProjectorFiles();
    }
    // A document that already has a view is only brought forward. If no frame can be opened, the
    // document is forgotten and the next call makes a new one.
    if (!m_document->ActivateFirstView())
        if (!m_template->OpenDocumentFrame(m_document, nullptr, true))
            m_document = nullptr;
    return true;
}

void ProjrCtrlTool::CloseTool()
{
    m_document = nullptr;
    if (!m_template)
        return;
    for (zyn::Document* document : m_template->GetDocuments())
        document->OnCloseDocument();
}

void ProjrCtrlTool::OnFrameDestroyed(std::uint64_t documentSerial)
{
    // The frame of an earlier document leaves the current one alone, but the link is dropped in
    // either case.
    if (documentSerial == m_documentSerial)
        m_document = nullptr;
    ReleaseTransport();
}

bool ProjrCtrlTool::OnIdle(long)
{
    if (GetCancel())
    {
        *m_log << LogError << LogBold << kCanceledText << std::endl << LogNormal << LogPlain;
        SetCancel(false);
    }
    FieldList::GetInstance().SetValue("_Source", Value(""));
    // Retired links can go only once the command or wait that started with them has ended.
    if (!m_retired.empty() && !LinkInUse())
        m_retired.clear();
    if (m_runBatchRequested && !m_runBatchStarted)
    {
        // Set before ShowTool so that an idle call nested in it cannot start the batch again.
        m_runBatchStarted = true;
        ShowTool();
    }
    return false;
}

I2C* ProjrCtrlTool::GetTransport()
{
    if (!m_transport)
    {
        // A failed creation leaves m_transport null, so the next call tries again. The tool keeps
        // ownership of the link.
        m_transport = CreateI2CDriver(nullptr, -1);
        if (m_transport)
            m_debug.Start(MainWindow());
    }
    return m_transport.get();
}

void ProjrCtrlTool::DropTransport()
{
    if (!m_transport)
        return;
    // A command pumping events in a wait may be what changed the settings:
    // its link stays alive until the command is through.
    if (LinkInUse())
        m_retired.push_back(std::move(m_transport));
    // Frees an idle link at once; after the move above there is nothing left to free.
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

void ProjrCtrlTool::LogFileList(bool onlyDefaults)
{
    ProjectorFileList::Log(*m_log, zyn::GetProfile(), onlyDefaults);
}

void ProjrCtrlTool::OnOpenFileList()
{
    if (ProjectorControlDocument::EditFileList())
    {
        // Closing forgets the document, so ShowTool creates a new one that loads the edited list.
        CloseTool();
        ShowTool();
    }
    LogFileList(false);
}
