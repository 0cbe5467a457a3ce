#include "platform/gui/MdiChildFrame.h"

#include "platform/gui/Document.h"
#include "platform/gui/View.h"

#include <QCloseEvent>

namespace zyn
{
MdiChildFrame::MdiChildFrame(QWidget* parent) : QMdiSubWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_stateConnection = connect(this, &QMdiSubWindow::windowStateChanged, this,
                                [this](Qt::WindowStates, Qt::WindowStates now)
                                {
                                    const bool active = now.testFlag(Qt::WindowActive);
                                    if (active != m_active)
                                    {
                                        m_active = active;
                                        OnMDIActivate(active);
                                    }
                                });
}

MdiChildFrame::~MdiChildFrame()
{
    // The base class still changes state while it is torn down; this part of
    // the object is gone by then.
    disconnect(m_stateConnection);
    // The view goes first, while this is still a frame, so that its document
    // sees a consistent frame list.
    delete widget();
}

void MdiChildFrame::SetView(View* view)
{
    SetClient(view, view);
}

void MdiChildFrame::SetClient(QWidget* client, View* activeView)
{
    m_view = activeView;
    setWidget(client);
}

View* MdiChildFrame::GetActiveView() const
{
    return m_view.data();
}

Document* MdiChildFrame::GetActiveDocument() const
{
    View* view = GetActiveView();
    return view ? view->GetDocument() : nullptr;
}

void MdiChildFrame::OnUpdateFrameTitle()
{
    if (Document* document = GetActiveDocument())
        setWindowTitle(document->GetTitle().ToQString());
}

bool MdiChildFrame::OnCmdMsg(std::uint32_t id, CmdMsg kind, CmdUI* cmdUI)
{
    if (View* view = GetActiveView(); view && view->OnCmdMsg(id, kind, cmdUI))
        return true;
    return CommandTarget::OnCmdMsg(id, kind, cmdUI);
}

void MdiChildFrame::OnMDIActivate(bool active)
{
    if (View* view = GetActiveView())
        view->OnActivateView(active, active ? view : nullptr, active ? nullptr : view);
}

void MdiChildFrame::closeEvent(QCloseEvent* event)
{
    // Under a wait the frame's tool may be what the waiting code goes on
    // with: the frame closes once the wait has ended.
    if (m_closeAfterWaits.PutOff(*this, *event))
        return;
    if (Document* document = GetActiveDocument(); document && !document->CanCloseFrame(*this))
    {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}
} // namespace zyn
