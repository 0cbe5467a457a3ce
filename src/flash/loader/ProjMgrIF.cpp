#include "flash/loader/ProjMgrIF.h"

#include "app/shell/CProjMgrApp.h"
#include "app/tools/QVDocTemplate.h"
#include "app/tools/QVDocument.h"
#include "app/tools/ToolRegistry.h"
#include "flash/devices/FlashDeviceTable.h"
#include "flash/loader/CFlashLdrView.h"
#include "flash/loader/CFlashLoaderPrefs.h"
#include "flash/loader/FlashLdrFrame.h"
#include "flash/loader/FlashLoaderOption.h"
#include "flash/programming/FlashProgrammer.h"
#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace
{
ProjMgrIF* g_tool = nullptr;

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const std::size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && CString(text.substr(0, n).c_str()).CompareNoCase(prefix) == 0;
}
} // namespace

ProjMgrIF* ProjMgrIF::Get()
{
    return g_tool;
}

void ProjMgrIF::RegisterClass()
{
    ToolRegistry::Register(kClassName, [] { return std::make_unique<ProjMgrIF>(); });
}

ProjMgrIF::ProjMgrIF() : m_log(std::make_unique<tostream>(kToolName))
{
    *m_log << LogBold << kToolName << " : " << CDefaults::kVersion << std::endl << LogPlain;
    g_tool = this;
    m_template = std::make_unique<QVDocTemplate>(
        this, kResourceId, [] { return std::make_unique<QVDocument>(); },
        [] { return std::make_unique<FlashLdrFrame>(); }, [] { return std::make_unique<CFlashLdrView>(); });
}

ProjMgrIF::~ProjMgrIF()
{
    CloseTool();
    m_template.reset();
    if (g_tool == this)
        g_tool = nullptr;
}

const CString& ProjMgrIF::GetName() const
{
    static const CString name(kToolName);
    return name;
}

void ProjMgrIF::Initialize(unsigned int)
{
    m_template->LoadTemplate();
}

void ProjMgrIF::SetProject(QVProject* project)
{
    m_project = project;
    if (!project)
        return;
    m_defaults.Load(zyn::GetProfile());
    SetStatusFlag(false);
    ProcessCommandLine();
}

void ProjMgrIF::ProcessCommandLine()
{
    CProjMgrApp* app = CProjMgrApp::Get();
    if (!app)
        return;
    bool taken = false;
    for (const CString& argument : app->GetCommandLineInfo().GetRawArguments())
    {
        const std::string& text = argument.str();
        if (!StartsWithNoCase(text, kOption))
            continue;
        if (taken)
        {
            // Only the first downloads; one that does not is said, not
            // dropped (once, though the command line is read with each
            // project).
            if (!m_toldIgnoredOptions)
                if (tostream* errors = app->GetErrorLog())
                    *errors << LogError << text << " is ignored: only the first " << kOption << " runs ("
                            << m_commandLineArgument << ")." << LogNormal << std::endl;
            continue;
        }
        taken = true;
        m_autoStart = true;
        m_commandLineArgument = argument;
        app->GetCommandLineRuns().Expect(argument);
        const FlashLoaderOption option = FlashLoaderOption::Parse(text);
        // Refused before anything is taken: the download never starts.
        m_commandLineError = option.refusal;
        if (option.Refused())
            continue;
        CDefaults::Values& values = m_defaults.current;
        values.imagePath = option.imagePath;
        switch (option.choice)
        {
        case FlashLoaderOption::Choice::Stored:
            break;
        case FlashLoaderOption::Choice::Skip:
            values.mode = 1;
            values.skipBootLoader = 1;
            break;
        case FlashLoaderOption::Choice::NoSkip:
            values.mode = 1;
            values.skipBootLoader = 0;
            break;
        case FlashLoaderOption::Choice::Range:
            values.rangeStart = option.range.start;
            values.rangeEnd = option.range.end;
            values.mode = 2;
            values.skipBootLoader = 0;
            break;
        }
        m_defaults.MarkModifiedIfChanged();
    }
    m_toldIgnoredOptions = true;
}

bool ProjMgrIF::ShowTool()
{
    // The document goes with its last frame; the template knows whether it lives.
    const auto documents = m_template->GetDocuments();
    if (std::find(documents.begin(), documents.end(), m_document) == documents.end())
        m_document = nullptr;
    if (m_document)
    {
        auto* document = dynamic_cast<QVDocument*>(m_document);
        if (document && document->ActivateFirstView())
            return true;
        if (!m_template->OpenDocumentFrame(m_document, nullptr, true))
            m_document = nullptr;
        return true;
    }
    m_document = m_template->OpenDocumentFile(CString(), true);
    return true;
}

void ProjMgrIF::CloseTool()
{
    // The window stays while a download uses it.
    if (IsDownloading())
        return;
    m_document = nullptr;
    if (!m_template)
        return;
    for (zyn::Document* document : m_template->GetDocuments())
        document->OnCloseDocument();
}

bool ProjMgrIF::IsDownloading() const
{
    if (!m_template)
        return false;
    for (zyn::Document* document : m_template->GetDocuments())
        for (zyn::View* view : document->GetViews())
            if (auto* flashView = dynamic_cast<CFlashLdrView*>(view); flashView && flashView->IsDownloading())
                return true;
    return false;
}

void ProjMgrIF::OnFrameDestroyed(zyn::Document* document)
{
    if (document == m_document)
        m_document = nullptr;
}

bool ProjMgrIF::SaveModified()
{
    const bool loaded = m_defaults.Load(zyn::GetProfile());
    m_defaults.RelocateImagePath(true);
    if (m_template)
        for (zyn::Document* document : m_template->GetDocuments())
            document->UpdateAllViews(nullptr, kHintReloaded);
    return loaded;
}

bool ProjMgrIF::Save()
{
    const CProjMgrApp* app = CProjMgrApp::Get();
    const bool onTheWayOut = app && app->IsSavingBeforeExit();
    if (m_defaults.Save(zyn::GetProfile(), onTheWayOut ? ChoicesSave::OnTheWayOut : ChoicesSave::AskedByUser))
    {
        SetModified(false);
        return true;
    }
    // The defaults told the failure; they stay marked as changed. A save on
    // the way out never holds quitting (a settings file that cannot be
    // written would hold it at every attempt); one the user asked for did
    // not happen.
    return onTheWayOut;
}

std::vector<CString> ProjMgrIF::GetProjectFileList()
{
    return {"FlashLoader.defaults", LibraryPath() + FlashDeviceTable::kTextFileName};
}

std::vector<CString> ProjMgrIF::GetProjectFileList2()
{
    return {"FlashLoader.defaults"};
}

bool ProjMgrIF::OnIdle(long)
{
    if (m_autoStart && !m_shown)
    {
        m_shown = true;
        if (!m_commandLineError.IsEmpty())
        {
            // A download the option did not say rightly never starts: the
            // device is not touched, and the run ends as a failed download.
            *m_log << LogError << m_commandLineError << std::endl << LogNormal;
            zyn::AfxMessageBox(m_commandLineError.GetString(), zyn::MB_OK | zyn::MB_ICONERROR);
            CommandLineDownloadEnded(FlashProgrammer::kExitFailure);
            return false;
        }
        ShowTool();
    }
    return false;
}

void ProjMgrIF::CommandLineDownloadEnded(int code)
{
    // A batch file the same start asked for may still be running: the last
    // run to end ends the application.
    CProjMgrApp* app = CProjMgrApp::Get();
    const CString word = code == FlashProgrammer::kExitSuccess   ? "done"
                         : code == FlashProgrammer::kExitFailure ? "failed"
                                                                 : "stopped by an unexpected error";
    if (app &&
        !app->CommandLineRunEnded(m_commandLineArgument, code,
                                  code == FlashProgrammer::kExitSuccess ? CommandLineRuns::Outcome::Success
                                                                        : CommandLineRuns::Outcome::Failure,
                                  word))
        return;
    const int exitCode = app ? app->GetExitCode() : code;
    QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
}

std::vector<QVTool::PreferencePageFactory> ProjMgrIF::GetPreferencePages()
{
    return {[] { return std::make_unique<CFlashLoaderPrefs>(); }};
}

void ProjMgrIF::SetModified(bool modified)
{
    m_modified = modified;
    if (m_project)
        m_project->SetToolModified(this, modified ? 1 : 0);
    if (m_template)
        for (zyn::Document* document : m_template->GetDocuments())
            document->UpdateAllViews(nullptr);
}

void ProjMgrIF::SetStatusFlag(bool flag)
{
    m_statusFlag = flag;
    if (m_project)
        m_project->SetToolStatusFlag(this, flag ? 1 : 0);
    if (m_template)
        for (zyn::Document* document : m_template->GetDocuments())
            document->UpdateAllViews(nullptr);
}

CString ProjMgrIF::ProjectFolder() const
{
    return m_project ? m_project->GetDirectory() : CString();
}

CString ProjMgrIF::LibraryPath() const
{
    return m_project ? m_project->GetLibraryPath() : CString();
}
