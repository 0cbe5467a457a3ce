/*
 * Follows documents, views and child frames through their life: a template creates all three,
 * opens or refuses a document, and removes them again when the last frame closes. The test classes
 * write each callback to a shared journal, so the tests can check the order of calls as well as
 * the result. Closed windows are deleted later by Qt, so tests flush those deletions before they
 * look at what is left. The last test follows commands along frame, view, document and template.
 */
#include "platform/gui/DocTemplate.h"
#include "platform/gui/Document.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/gui/View.h"
#include "support/GuiApplication.h"

#include <QCoreApplication>
#include <QMdiArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Set by the fixture for the length of one test and null otherwise. It is a global because
// documents and views are created by factories and also write to it when they are destroyed.
std::vector<std::string>* g_journal = nullptr;

void Note(const std::string& s)
{
    // Without a journal the note is dropped. This matters during teardown, when objects may still
    // be destroyed after the fixture has cleared the pointer.
    if (g_journal)
        g_journal->push_back(s);
}

// A document whose creation or opening can be made to fail. The call is noted before the flag is
// looked at, so a refused attempt shows in the journal too, and the base class is not called for
// it.
class TestDocument : public zyn::Document
{
public:
    bool failNew = false;
    bool failOpen = false;
    ~TestDocument() override { Note("doc deleted"); }
    bool OnNewDocument() override
    {
        Note("new");
        return !failNew && Document::OnNewDocument();
    }
    bool OnOpenDocument(const CString& path) override
    {
        Note(std::string("open ") + path.GetString());
        return !failOpen && Document::OnOpenDocument(path);
    }
};

class TestView : public zyn::View
{
public:
    std::string name;
    explicit TestView(std::string n) : name(std::move(n)) {}
    void OnInitialUpdate() override { Note(name + " initial"); }
    void OnUpdate(zyn::View* sender, std::intptr_t hint, zyn::HintObject*) override
    {
        // The cast holds because the fixture's factory makes nothing but TestView objects. With a
        // sender the note reads "v2 update 5 from v1", without one "v1 update 6".
        Note(name + " update " + std::to_string(hint) + (sender ? " from " + static_cast<TestView*>(sender)->name : ""));
    }
    void OnActivateView(bool activate, zyn::View*, zyn::View*) override
    {
        Note(name + (activate ? " active" : " inactive"));
    }
};

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The application must exist before the area, and the template, which holds a pointer to the area,
// must go before it.
struct DocViewFixture : ::testing::Test
{
    std::vector<std::string> journal;
    bool appReady = (zyn::test::EnsureApplication(), true); // before any widget
    QMdiArea area;
    // The factory copies these flags into each document it makes, so they must be set before
    // OpenDocumentFile is called.
    bool failNext = false;
    bool failOpenNext = false;
    // Numbers the views v1, v2 and so on in the order of their creation, which is how the journal
    // tells them apart.
    int views = 0;
    zyn::DocTemplate docTemplate{&area, "Doc",
                                 [this] {
                                     auto d = std::make_unique<TestDocument>();
                                     d->failNew = failNext;
                                     d->failOpen = failOpenNext;
                                     return d;
                                 },
                                 [this] { return std::make_unique<TestView>("v" + std::to_string(++views)); }};

    DocViewFixture()
    {
        g_journal = &journal;
        area.resize(600, 400);
        area.show();
    }
    // Runs before the members are destroyed, so whatever the template and the area tear down no
    // longer writes to the journal.
    ~DocViewFixture() override { g_journal = nullptr; }
    // Carries out deletions that Qt would otherwise leave to an event loop, which these tests do
    // not run.
    static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(DocViewFixture, NewAndOpenedDocumentsGetFramesTitlesAndInitialUpdate)
{
    // An empty path asks for a new, untitled document; any other path opens one.
    zyn::Document* untitled = docTemplate.OpenDocumentFile("");
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled->GetTitle(), "Doc1");
    EXPECT_EQ(docTemplate.GetUntitledCount(), 1);
    ASSERT_EQ(untitled->GetFrames().size(), 1u);
    EXPECT_EQ(untitled->GetFrames()[0]->windowTitle(), "Doc1");

    zyn::Document* opened = docTemplate.OpenDocumentFile("C:\\work\\panel.project");
    ASSERT_NE(opened, nullptr);
    // The title is the part after the last backslash, on every platform the test runs on.
    EXPECT_EQ(opened->GetTitle(), "panel.project");
    EXPECT_EQ(opened->GetPathName(), "C:\\work\\panel.project");
    EXPECT_FALSE(opened->IsModified());
    EXPECT_EQ(area.subWindowList().size(), 2);
    EXPECT_EQ(docTemplate.GetDocuments().size(), 2u);
    // A view gets its initial update before it is activated, and the old view is told that it is
    // inactive before the new one becomes active.
    EXPECT_EQ(journal, (std::vector<std::string>{"new", "v1 initial", "v1 active", "open C:\\work\\panel.project",
                                                 "v2 initial", "v1 inactive", "v2 active"}));
}

TEST_F(DocViewFixture, FailedNewOrOpenLeavesNoDocumentAndNoFrame)
{
    failNext = true;
    EXPECT_EQ(docTemplate.OpenDocumentFile(""), nullptr);
    failNext = false;
    failOpenNext = true;
    EXPECT_EQ(docTemplate.OpenDocumentFile("/tmp/x.project"), nullptr);
    FlushDeletes();
    EXPECT_TRUE(docTemplate.GetDocuments().empty());
    EXPECT_TRUE(area.subWindowList().empty());
    // A refused new document uses up no number, so the next untitled one can still be Doc1.
    EXPECT_EQ(docTemplate.GetUntitledCount(), 0);
    // One deletion for the refused new document and one for the refused open.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "doc deleted"), 2);
}

TEST_F(DocViewFixture, UpdateAllViewsSkipsTheSenderAndLastViewClosingDeletesTheDocument)
{
    zyn::Document* doc = docTemplate.OpenDocumentFile("");
    ASSERT_NE(doc, nullptr);
    zyn::MdiChildFrame* second = docTemplate.CreateNewFrame(*doc);
    ASSERT_NE(second, nullptr);
    // Creating a frame does not yet give its view the initial update; this separate call does.
    docTemplate.InitialUpdateFrame(*second, *doc);
    ASSERT_EQ(doc->GetViews().size(), 2u);
    // Drops the notes from setting up the two views, so that only the updates are compared below.
    journal.clear();

    doc->SetModifiedFlag();
    EXPECT_TRUE(doc->IsModified());
    doc->UpdateAllViews(doc->GetViews()[0], 5);
    doc->UpdateAllViews(nullptr, 6);
    // The first call names v1 as sender and reaches v2 alone; the second has no sender and reaches
    // both.
    EXPECT_EQ(journal, (std::vector<std::string>{"v2 update 5 from v1", "v1 update 6", "v2 update 6"}));

    journal.clear();
    // The document must survive this, because the first frame still shows it. Closing that one
    // below removes the document.
    second->close();
    FlushDeletes();
    EXPECT_EQ(doc->GetViews().size(), 1u);
    EXPECT_EQ(docTemplate.GetDocuments().size(), 1u);
    doc->GetFrames()[0]->close();
    FlushDeletes();
    EXPECT_TRUE(docTemplate.GetDocuments().empty());
    EXPECT_TRUE(area.subWindowList().empty());
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "doc deleted"), 1);
}

TEST_F(DocViewFixture, OnCloseDocumentClosesEveryFrameEvenFromItsOwnCommand)
{
    zyn::Document* doc = docTemplate.OpenDocumentFile("");
    ASSERT_NE(doc, nullptr);
    zyn::MdiChildFrame* frame = doc->GetFrames()[0];
    // A second frame on the same document, so that closing has to reach more than the frame the
    // command came through.
    docTemplate.InitialUpdateFrame(*docTemplate.CreateNewFrame(*doc), *doc);
    // A Close command handled by the view's own frame.
    frame->OnCommand(57602, [doc] { doc->OnCloseDocument(); });
    // The document is closed while its own frame is still dispatching the command, so the frame
    // has to outlive the handler. The template's list is empty at once; the windows are checked
    // only after the deferred deletions have run.
    EXPECT_TRUE(zyn::DispatchCommand(*frame, 57602));
    EXPECT_TRUE(docTemplate.GetDocuments().empty());
    FlushDeletes();
    EXPECT_TRUE(area.subWindowList().empty());
}

TEST_F(DocViewFixture, CommandsRouteFromFrameToViewDocumentAndTemplate)
{
    zyn::Document* doc = docTemplate.OpenDocumentFile("");
    ASSERT_NE(doc, nullptr);
    zyn::MdiChildFrame* frame = doc->GetFrames()[0];
    zyn::View* view = frame->GetActiveView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetParentFrame(), frame);
    EXPECT_EQ(frame->GetActiveDocument(), doc);

    std::vector<std::string> ran;
    frame->OnCommand(1, [&] { ran.push_back("frame1"); });
    view->OnCommand(1, [&] { ran.push_back("view1"); });
    doc->OnCommand(2, [&] { ran.push_back("doc2"); });
    docTemplate.OnCommand(2, [&] { ran.push_back("template2"); });
    docTemplate.OnCommand(3, [&] { ran.push_back("template3"); });
    frame->OnCommand(4, [&] { ran.push_back("frame4"); });
    // Commands 1 and 2 each have two handlers and show who comes first: the view before its frame,
    // the document before its template. Command 4 reaches the frame's own handler because nobody
    // ahead of it has one.
    for (std::uint32_t id : {1u, 2u, 3u, 4u})
        EXPECT_TRUE(zyn::DispatchCommand(*frame, id));
    EXPECT_FALSE(zyn::DispatchCommand(*frame, 5));
    EXPECT_EQ(ran, (std::vector<std::string>{"view1", "doc2", "template3", "frame4"}));
}
} // namespace
