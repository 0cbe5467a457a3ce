/*
 * Creates documents with their frames and views, and owns the documents until they are removed or
 * the template dies. OpenDocumentFile drives the sequence: document, frame, contents, then the
 * views' first update. Who deletes a document on failure depends on its auto-delete flag, since a
 * document with the flag on removes itself from this template when its last view leaves.
 */
#include "platform/gui/DocTemplate.h"

#include "platform/gui/Document.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/gui/View.h"

#include <QMdiArea>

#include <algorithm>

namespace zyn
{
DocTemplate::DocTemplate(QMdiArea* area, CString docName, DocumentFactory makeDocument, ViewFactory makeView,
                         FrameFactory makeFrame)
    : m_area(area), m_docName(std::move(docName)), m_makeDocument(std::move(makeDocument)),
      m_makeView(std::move(makeView)), m_makeFrame(std::move(makeFrame))
{
}

DocTemplate::~DocTemplate()
{
    // Frames still open would call back into documents being destroyed.
    for (const auto& document : m_documents)
    {
        // Otherwise losing the last view would make the document call RemoveDocument and erase
        // from the vector this loop is walking.
        document->SetAutoDelete(false);
        for (MdiChildFrame* frame : document->GetFrames())
            delete frame;
        // The documents are destroyed after this body, as members, and must not reach back into a
        // template that is already going.
        document->m_template = nullptr;
    }
}

std::vector<Document*> DocTemplate::GetDocuments() const
{
    std::vector<Document*> result;
    for (const auto& document : m_documents)
        result.push_back(document.get());
    return result;
}

Document* DocTemplate::CreateNewDocument()
{
    std::unique_ptr<Document> document = m_makeDocument ? m_makeDocument() : nullptr;
    if (!document)
        return nullptr;
    return &AddDocument(std::move(document));
}

Document& DocTemplate::AddDocument(std::unique_ptr<Document> document)
{
    // Through this pointer the document passes on unhandled commands and asks for its own
    // deletion.
    document->m_template = this;
    m_documents.push_back(std::move(document));
    return *m_documents.back();
}

void DocTemplate::RemoveDocument(Document& document)
{
    const auto it = std::find_if(m_documents.begin(), m_documents.end(),
                                 [&](const auto& d) { return d.get() == &document; });
    if (it == m_documents.end())
        return;
    // Taken out of the list first, so the document's destructor runs at the end of this function,
    // when the list no longer holds it.
    std::unique_ptr<Document> doomed = std::move(*it);
    m_documents.erase(it);
    doomed->m_template = nullptr;
}

MdiChildFrame* DocTemplate::CreateNewFrame(Document& document)
{
    // The plain frame is used only when there is no factory; a factory that returns null makes the
    // call fail.
    std::unique_ptr<MdiChildFrame> frame = m_makeFrame ? m_makeFrame() : std::make_unique<MdiChildFrame>();
    std::unique_ptr<View> view = m_makeView ? m_makeView() : nullptr;
    if (!frame || !view)
        return nullptr;
    document.AddView(*view);
    MdiChildFrame* raw = frame.release(); // owned by the MDI area (or deleted on close)
    raw->SetView(view.release());
    raw->OnUpdateFrameTitle();
    if (m_area)
        m_area->addSubWindow(raw);
    return raw;
}

void DocTemplate::InitialUpdateFrame(MdiChildFrame& frame, Document&, bool makeVisible)
{
    // Every view inside the frame, in child order, as a frame with several
    // panes has them.
    for (View* view : frame.findChildren<View*>())
        view->OnInitialUpdate();
    frame.OnUpdateFrameTitle();
    if (makeVisible)
    {
        frame.show();
        if (m_area)
            m_area->setActiveSubWindow(&frame);
    }
}

Document* DocTemplate::OpenDocumentFile(const CString& path, bool makeVisible)
{
    Document* document = CreateNewDocument();
    if (!document)
        return nullptr;

    // The new frame's view joins the document; without this the failure paths
    // below would delete the document twice.
    const bool autoDelete = document->GetAutoDelete();
    document->SetAutoDelete(false);
    MdiChildFrame* frame = CreateNewFrame(*document);
    // Restored before the contents are loaded, because the failure paths below rely on deleting
    // the frame to take an auto-delete document with it.
    document->SetAutoDelete(autoDelete);
    if (!frame)
    {
        // Called while the document still exists; an override must not keep the reference, as the
        // document is deleted next.
        OnCreateFrameFailed(*document);
        RemoveDocument(*document);
        return nullptr;
    }

    if (path.IsEmpty())
    {
        SetDefaultTitle(*document);
        if (!document->OnNewDocument())
        {
            delete frame; // with auto-delete the document goes with its last view
            // Tests the saved copy, since the document itself may already be gone.
            if (!autoDelete)
                RemoveDocument(*document);
            return nullptr;
        }
        // Counted only on success, so a failed attempt leaves its number for the next document.
        ++m_untitledCount;
    }
    else
    {
        if (!document->OnOpenDocument(path))
        {
            delete frame;
            if (!autoDelete)
                RemoveDocument(*document);
            return nullptr;
        }
        // Set only after a successful load, so OnOpenDocument must use its argument rather than
        // GetPathName.
        document->SetPathName(path);
    }
    InitialUpdateFrame(*frame, *document, makeVisible);
    return document;
}

void DocTemplate::SetDefaultTitle(Document& document)
{
    // The count doesn't drop when documents close: with "Project" as name, closing Project1 still
    // makes the next one Project2.
    document.SetTitle(m_docName + CString::Formatted("%d", m_untitledCount + 1));
}

bool DocTemplate::OnCmdMsg(std::uint32_t id, CmdMsg kind, CmdUI* cmdUI)
{
    return CommandTarget::OnCmdMsg(id, kind, cmdUI);
}

void DocTemplate::OnCreateFrameFailed(Document&) {}
} // namespace zyn
