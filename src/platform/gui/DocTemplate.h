#pragma once

#include "platform/CString.h"
#include "platform/gui/AccelTable.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/MenuModel.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include <QMdiArea>

namespace zyn
{
class Document;
class MdiChildFrame;
class View;

// A document template: makes documents of one kind, each shown in new MDI child
// frames holding one view, and owns the documents it made.
class DocTemplate : public CommandTarget
{
public:
    using DocumentFactory = std::function<std::unique_ptr<Document>()>;
    using ViewFactory = std::function<std::unique_ptr<View>()>;
    using FrameFactory = std::function<std::unique_ptr<MdiChildFrame>()>;

    // `docName` gives untitled documents their title ("Project1", ...). A null
    // frame factory makes plain MdiChildFrames.
    DocTemplate(QMdiArea* area, CString docName, DocumentFactory makeDocument, ViewFactory makeView,
                FrameFactory makeFrame = {});
    ~DocTemplate() override;

    QMdiArea* GetMdiArea() const { return m_area; }
    // Templates made before the main window get its area once it exists;
    // frames made earlier stay where they are.
    void SetMdiArea(QMdiArea* area) { m_area = area; }
    const CString& GetDocName() const { return m_docName; }
    void SetDocName(CString docName) { m_docName = std::move(docName); }
    std::vector<Document*> GetDocuments() const;
    int GetUntitledCount() const { return m_untitledCount; }

    // A new document, added to the template; null when the factory failed.
    Document* CreateNewDocument();
    // Takes a document made elsewhere.
    Document& AddDocument(std::unique_ptr<Document> document);
    // Deletes the document (its frames are not touched).
    void RemoveDocument(Document& document);

    // A new frame with a new view on `document`, inside the MDI area, hidden.
    // Null when a factory failed.
    MdiChildFrame* CreateNewFrame(Document& document);
    // The views' initial update, then (with makeVisible) the frame is shown and
    // activated.
    void InitialUpdateFrame(MdiChildFrame& frame, Document& document, bool makeVisible = true);

    // The class library's open sequence: new document and frame; with an empty
    // path OnNewDocument and a default title, else OnOpenDocument and the path.
    // A failed step destroys what was made and answers null.
    Document* OpenDocumentFile(const CString& path, bool makeVisible = true);

    // Title of the next untitled document: docName + (untitled count + 1).
    virtual void SetDefaultTitle(Document& document);

    // The menu and accelerators the main frame shows while one of the
    // template's frames is active (empty: the main frame's own stay).
    const MenuModel& GetSharedMenu() const { return m_sharedMenu; }
    void SetSharedMenu(MenuModel menu) { m_sharedMenu = std::move(menu); }
    const AccelTable& GetAccelTable() const { return m_accelTable; }
    void SetAccelTable(AccelTable table) { m_accelTable = std::move(table); }

    // The template's own table (the end of a document's route).
    bool OnCmdMsg(std::uint32_t id, CmdMsg kind, CmdUI* cmdUI) override;

protected:
    // A frame could not be built for `document` (the document is deleted
    // afterwards); the shell shows its box here.
    virtual void OnCreateFrameFailed(Document& document);

private:
    QPointer<QMdiArea> m_area;
    CString m_docName;
    DocumentFactory m_makeDocument;
    ViewFactory m_makeView;
    FrameFactory m_makeFrame;
    std::vector<std::unique_ptr<Document>> m_documents;
    MenuModel m_sharedMenu;
    AccelTable m_accelTable;
    int m_untitledCount = 0;
};
} // namespace zyn
