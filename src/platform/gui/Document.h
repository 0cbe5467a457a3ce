#pragma once

#include "platform/CString.h"
#include "platform/gui/CommandTarget.h"

#include <cstdint>
#include <vector>

namespace zyn
{
class DocTemplate;
class MdiChildFrame;
class View;

// Base of objects handed to views along with an update hint.
class HintObject
{
public:
    virtual ~HintObject() = default;
};

// A document: data shown by one or more views. Its template owns it. With
// auto-delete on (the default), it closes itself when its last view goes.
class Document : public CommandTarget
{
public:
    Document();
    ~Document() override;

    DocTemplate* GetDocTemplate() const { return m_template; }

    const CString& GetTitle() const { return m_title; }
    // Also retitles the frames showing the document.
    virtual void SetTitle(const CString& title);
    const CString& GetPathName() const { return m_pathName; }
    // The title becomes the file name of the path (either separator).
    virtual void SetPathName(const CString& path);

    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }

    bool GetAutoDelete() const { return m_autoDelete; }
    void SetAutoDelete(bool autoDelete) { m_autoDelete = autoDelete; }

    // A new document opened without showing its frame lives inside another
    // window rather than as a document of its own.
    bool IsEmbedded() const { return m_embedded; }
    void SetEmbedded(bool embedded) { m_embedded = embedded; }

    const std::vector<View*>& GetViews() const { return m_views; }
    // Distinct frames of the views, in view order.
    std::vector<MdiChildFrame*> GetFrames() const;
    void AddView(View& view);
    void RemoveView(View& view);

    // OnUpdate on every view except `sender`, in view order.
    void UpdateAllViews(View* sender, std::intptr_t hint = 0, HintObject* hintObject = nullptr);

    // Start empty: clears the contents, path and modified flag.
    virtual bool OnNewDocument();
    // Load from a file: the base clears the contents and answers true; a
    // derived document reads the file and answers false on failure.
    virtual bool OnOpenDocument(const CString& path);
    virtual void DeleteContents() {}
    // Asked before a frame closes; the base lets it close.
    virtual bool CanCloseFrame(MdiChildFrame& frame);
    // Closes every frame (hidden now, deleted from the event loop) and, with
    // auto-delete on, deletes the document through its template; the caller
    // must not touch it afterwards.
    virtual void OnCloseDocument();

    // Own table, then the template's.
    bool OnCmdMsg(std::uint32_t id, CmdMsg kind, CmdUI* cmdUI) override;

protected:
    virtual void OnChangedViewList();

private:
    friend class DocTemplate;

    DocTemplate* m_template = nullptr;
    CString m_title;
    CString m_pathName;
    bool m_modified = false;
    bool m_autoDelete = true;
    bool m_embedded = false;
    bool m_closing = false;
    std::vector<View*> m_views;
};
} // namespace zyn
