#include "platform/gui/Document.h"

#include "platform/gui/DocTemplate.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/gui/View.h"

#include <algorithm>

namespace zyn
{
Document::Document() = default;

Document::~Document()
{
    // Views that outlive their document (a frame still being torn down) must
    // not call back into it.
    for (View* view : m_views)
        view->m_document = nullptr;
}

void Document::SetTitle(const CString& title)
{
    m_title = title;
    for (MdiChildFrame* frame : GetFrames())
        frame->OnUpdateFrameTitle();
}

void Document::SetPathName(const CString& path)
{
    m_pathName = path;
    const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    SetTitle(path.Mid(slash + 1));
}

std::vector<MdiChildFrame*> Document::GetFrames() const
{
    std::vector<MdiChildFrame*> frames;
    for (View* view : m_views)
        if (MdiChildFrame* frame = view->GetParentFrame();
            frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
            frames.push_back(frame);
    return frames;
}

void Document::AddView(View& view)
{
    if (view.m_document == this)
        return;
    if (view.m_document)
        view.m_document->RemoveView(view);
    m_views.push_back(&view);
    view.m_document = this;
    OnChangedViewList();
}

void Document::RemoveView(View& view)
{
    if (view.m_document != this)
        return;
    m_views.erase(std::remove(m_views.begin(), m_views.end(), &view), m_views.end());
    view.m_document = nullptr;
    OnChangedViewList(); // may delete this document: nothing after it
}

void Document::OnChangedViewList()
{
    if (m_views.empty() && m_autoDelete && !m_closing)
        OnCloseDocument();
}

void Document::UpdateAllViews(View* sender, std::intptr_t hint, HintObject* hintObject)
{
    // Copy: a view may close itself while updating.
    const std::vector<View*> views = m_views;
    for (View* view : views)
        if (view != sender && std::find(m_views.begin(), m_views.end(), view) != m_views.end())
            view->OnUpdate(sender, hint, hintObject);
}

bool Document::OnNewDocument()
{
    DeleteContents();
    m_pathName.Empty();
    SetModifiedFlag(false);
    return true;
}

bool Document::OnOpenDocument(const CString&)
{
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

bool Document::CanCloseFrame(MdiChildFrame&)
{
    return true;
}

void Document::OnCloseDocument()
{
    if (m_closing)
        return;
    m_closing = true;
    // The frames go once control is back in the event loop: this may run
    // inside one of their own handlers (a Close command). Their views are
    // detached now, so nothing calls back into this document.
    for (MdiChildFrame* frame : GetFrames())
    {
        frame->hide();
        frame->deleteLater();
    }
    for (View* view : m_views)
        view->m_document = nullptr;
    m_views.clear();
    DeleteContents();
    m_closing = false;
    if (m_autoDelete && m_template)
        m_template->RemoveDocument(*this); // deletes this
}

bool Document::OnCmdMsg(std::uint32_t id, CmdMsg kind, CmdUI* cmdUI)
{
    if (CommandTarget::OnCmdMsg(id, kind, cmdUI))
        return true;
    return m_template && m_template->OnCmdMsg(id, kind, cmdUI);
}
} // namespace zyn
