#include "app/tools/QVDocTemplate.h"

#include "app/shell/CMainFrame.h"
#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameResources.h"
#include "app/tools/MenuMerge.h"
#include "app/tools/QVTool.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/Document.h"
#include "platform/gui/MdiChildFrame.h"

#include <QApplication>

namespace
{
QMdiArea* MainMdiArea()
{
    CProjMgrApp* app = CProjMgrApp::Get();
    auto* frame = app ? dynamic_cast<CMainFrame*>(app->GetMainFrame()) : nullptr;
    return frame ? frame->GetMdiArea() : nullptr;
}

// Position of "&Help" in the main menu; outside in-house mode it is dropped
// from every tool window's menu.
constexpr int kHelpPosition = 4;
} // namespace

QVDocTemplate::QVDocTemplate(QVTool* owner, std::uint32_t resourceId, DocumentFactory makeDocument,
                             FrameFactory makeFrame, ViewFactory makeView, zyn::MenuModel toolMenu,
                             zyn::AccelTable toolAccelerators, QMdiArea* area)
    : zyn::DocTemplate(area ? area : MainMdiArea(), CString(), std::move(makeDocument), std::move(makeView),
                       std::move(makeFrame)),
      m_owner(owner), m_resourceId(resourceId), m_toolMenu(std::move(toolMenu)),
      m_toolAccelerators(std::move(toolAccelerators))
{
    if (owner && resourceId != 0)
        owner->SetWindowResource(resourceId);
    LoadTemplate();
}

QVDocTemplate::~QVDocTemplate() = default;

void QVDocTemplate::LoadTemplate()
{
    SetSharedMenu({});
    SetAccelTable({});
    if (m_toolMenu.IsEmpty())
        return;

    zyn::MenuModel merged = mainframe::MainMenu();
    std::vector<zyn::MenuItem>& items = merged.Items();
    if (static_cast<int>(items.size()) > kHelpPosition)
        items.erase(items.begin() + kHelpPosition);
    if (!MergeMenu(items, m_toolMenu.Items(), true))
        return; // no menu: the main menu stays in the frame
    SetSharedMenu(std::move(merged));
    SetAccelTable(zyn::AccelTable::Merge(mainframe::MainAccelerators(), m_toolAccelerators));
}

void QVDocTemplate::SetDefaultTitle(zyn::Document& document)
{
    // A template of the shell's own (no tool) with a document name numbers
    // its untitled documents as the class library's templates do.
    if (!m_owner && !GetDocName().IsEmpty())
        zyn::DocTemplate::SetDefaultTitle(document);
    else
        document.SetTitle(m_owner ? m_owner->GetName() : CString());
}

void QVDocTemplate::OnCreateFrameFailed(zyn::Document&)
{
    zyn::AfxMessageBox(kFailedToCreateDoc);
}

zyn::Document* QVDocTemplate::OpenDocumentFrame(zyn::Document* document, const char* path, bool makeVisible)
{
    if (!document)
        return nullptr;
    const bool autoDelete = document->GetAutoDelete();
    document->SetAutoDelete(false);
    zyn::MdiChildFrame* frame = CreateNewFrame(*document);
    document->SetAutoDelete(autoDelete);
    if (!frame)
    {
        OnCreateFrameFailed(*document);
        RemoveDocument(*document);
        return nullptr;
    }

    // A failed step takes the frame down; with auto-delete on, the document
    // goes with its last view, as for any closed frame.
    auto dropFrame = [&] { delete frame; };
    if (path && *path)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool opened = document->OnOpenDocument(path);
        QApplication::restoreOverrideCursor();
        if (!opened)
        {
            dropFrame();
            return nullptr;
        }
        document->SetPathName(path);
        // An opened file joins the recent-file list, which keeps project files only.
        if (CProjMgrApp* app = CProjMgrApp::Get())
            app->AddToRecentFileList(path);
    }
    else
    {
        SetDefaultTitle(*document);
        if (!makeVisible)
            document->SetEmbedded(true);
        if (!document->OnNewDocument())
        {
            dropFrame();
            return nullptr;
        }
        ++m_untitledCount;
    }
    InitialUpdateFrame(*frame, *document, makeVisible);
    return document;
}
