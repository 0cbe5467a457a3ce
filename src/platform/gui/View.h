#pragma once

// moc (Qt 6.4) cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "platform/gui/CommandTarget.h"
#endif

#include <QWidget>

#include <cstdint>

namespace zyn
{
class Document;
class HintObject;
class MdiChildFrame;

// A view: a widget showing part of a document, inside an MDI child frame.
// Destroying the view takes it off its document's view list.
class View : public QWidget, public CommandTarget
{
    Q_OBJECT

public:
    explicit View(QWidget* parent = nullptr);
    ~View() override;

    Document* GetDocument() const { return m_document; }
    // The frame around the view (nearest MdiChildFrame ancestor), or null.
    MdiChildFrame* GetParentFrame() const;

    // Once, after the frame is built: the base calls OnUpdate(null, 0, null).
    virtual void OnInitialUpdate();
    // The document changed; the base repaints.
    virtual void OnUpdate(View* sender, std::intptr_t hint, HintObject* hintObject);
    // The view's frame became active (activate) or inactive.
    virtual void OnActivateView(bool activate, View* activateView, View* deactiveView);

    // Own table, then the document's.
    bool OnCmdMsg(std::uint32_t id, CmdMsg kind, CmdUI* cmdUI) override;

private:
    friend class Document;
    Document* m_document = nullptr;
};
} // namespace zyn
