/*
 * Connects a widget to the document it shows: updates end in a repaint, commands the view leaves
 * unhandled go on to the document, and destruction detaches the view.
 */
#include "platform/gui/View.h"

#include "platform/gui/Document.h"
#include "platform/gui/MdiChildFrame.h"

namespace zyn
{
View::View(QWidget* parent) : QWidget(parent)
{
}

View::~View()
{
    // Null until the friend class Document sets it, since no View method does.
    if (m_document)
        m_document->RemoveView(*this);
}

MdiChildFrame* View::GetParentFrame() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* frame = qobject_cast<MdiChildFrame*>(w))
            return frame;
    return nullptr;
}

void View::OnInitialUpdate()
{
    OnUpdate(nullptr, 0, nullptr);
}

void View::OnUpdate(View*, std::intptr_t, HintObject*)
{
    update();
}

void View::OnActivateView(bool, View*, View*)
{
}

bool View::OnCmdMsg(std::uint32_t id, CmdMsg kind, CmdUI* cmdUI)
{
    if (CommandTarget::OnCmdMsg(id, kind, cmdUI))
        return true;
    // Without a document the command is reported as unhandled.
    return m_document && m_document->OnCmdMsg(id, kind, cmdUI);
}
} // namespace zyn
