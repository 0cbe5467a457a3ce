#include "flash/vesk/VeskLoaderTool.h"

#include "app/help/BuildInfo.h"
#include "app/shell/CProjMgrApp.h"
#include "app/tools/QVDocTemplate.h"
#include "app/tools/QVDocument.h"
#include "app/tools/ToolRegistry.h"
#include "flash/vesk/CVeskLoaderPrefs.h"
#include "flash/vesk/VeskLoaderFrame.h"
#include "flash/vesk/VeskLoaderView.h"
#include "log/streams/tostream.h"
#include "project/QVProject.h"

#include <algorithm>

namespace
{
VeskLoaderTool* g_tool = nullptr;
} // namespace

VeskLoaderTool* VeskLoaderTool::Get()
{
    return g_tool;
}

void VeskLoaderTool::RegisterClass()
{
    ToolRegistry::Register(kClassName, [] { return std::make_unique<VeskLoaderTool>(); });
}

VeskLoaderTool::VeskLoaderTool() : m_log(std::make_unique<tostream>(kToolName))
{
    *m_log << "Initializing " << LogBold << "VeskLoader " << buildinfo::kVeskLoaderVersion << LogPlain << "\n";
    m_template = std::make_unique<QVDocTemplate>(
        this, kResourceId, [] { return std::make_unique<QVDocument>(); },
        [] { return std::make_unique<VeskLoaderFrame>(); }, [] { return std::make_unique<VeskLoaderView>(); });
    g_tool = this;
}

VeskLoaderTool::~VeskLoaderTool()
{
    CloseDocuments();
    m_template.reset();
    if (g_tool == this)
        g_tool = nullptr;
}

const CString& VeskLoaderTool::GetName() const
{
    static const CString name(kToolName);
    return name;
}

void VeskLoaderTool::Initialize(unsigned int) {}

void VeskLoaderTool::SetProject(QVProject* project)
{
    m_project = project;
    if (project)
        m_defaults.Load();
}

zyn::Document* VeskLoaderTool::GetDocument() const
{
    // The document goes with its last frame; only one the template still
    // holds is ours.
    if (!m_document || !m_template)
        return nullptr;
    const std::vector<zyn::Document*> documents = m_template->GetDocuments();
    return std::find(documents.begin(), documents.end(), m_document) != documents.end() ? m_document : nullptr;
}

VeskLoaderView* VeskLoaderTool::GetView() const
{
    zyn::Document* document = GetDocument();
    if (!document)
        return nullptr;
    for (zyn::View* view : document->GetViews())
        if (auto* loaderView = dynamic_cast<VeskLoaderView*>(view))
            return loaderView;
    return nullptr;
}

bool VeskLoaderTool::ShowTool()
{
    m_document = GetDocument();
    if (m_document)
    {
        auto* document = dynamic_cast<QVDocument*>(m_document);
        if (!document || !document->ActivateFirstView())
            m_template->OpenDocumentFrame(m_document, nullptr, true);
        return true;
    }
    m_document = m_template->CreateNewDocument();
    if (m_document && !m_template->OpenDocumentFrame(m_document, nullptr, true))
        m_document = nullptr;
    return true;
}

void VeskLoaderTool::CloseTool()
{
    if (VeskLoaderView* view = GetView(); view && view->IsDownloading())
    {
        // Its window holds the link and the progress of the running download.
        m_closePending = true;
        return;
    }
    CloseDocuments();
}

void VeskLoaderTool::CloseDocuments()
{
    m_closePending = false;
    m_document = nullptr;
    if (!m_template)
        return;
    for (zyn::Document* document : m_template->GetDocuments())
        document->OnCloseDocument();
}

void VeskLoaderTool::OnDownloadEnded()
{
    if (m_closePending)
        CloseDocuments();
}

bool VeskLoaderTool::SaveModified()
{
    const bool loaded = m_defaults.Load();
    m_defaults.RelocateImagePath(true);
    if (VeskLoaderView* view = GetView())
        view->ShowDefaults();
    return loaded;
}

bool VeskLoaderTool::Save()
{
    const CProjMgrApp* app = CProjMgrApp::Get();
    const bool onTheWayOut = app && app->IsSavingBeforeExit();
    if (m_defaults.Save(onTheWayOut ? ChoicesSave::OnTheWayOut : ChoicesSave::AskedByUser))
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

bool VeskLoaderTool::OnIdle(long)
{
    return false;
}

std::vector<QVTool::PreferencePageFactory> VeskLoaderTool::GetPreferencePages()
{
    return {[] { return std::make_unique<CVeskLoaderPrefs>(); }};
}

void VeskLoaderTool::SetModified(bool modified)
{
    if (m_project)
        m_project->SetToolModified(this, modified ? 1 : 0);
    if (zyn::Document* document = GetDocument())
        document->UpdateAllViews(nullptr);
}

bool VeskLoaderTool::IsModified() const
{
    return m_project && m_project->IsToolModified(const_cast<VeskLoaderTool*>(this)) != 0;
}
