#include "app/tools/QVToolFrame.h"

#include "app/tools/QVTool.h"
#include "app/tools/QVToolDocument.h"
#include "platform/gui/Document.h"

QVToolFrame::QVToolFrame(QWidget* parent) : zyn::MdiChildFrame(parent) {}

QVToolFrame::~QVToolFrame() = default;

const StatusPaneRecord* QVToolFrame::GetStatusBarPanes()
{
    return nullptr;
}

void QVToolFrame::OnUpdateFrameTitle()
{
    if (m_frameworkTitle)
        zyn::MdiChildFrame::OnUpdateFrameTitle();
}

void QVToolFrame::OnMDIActivate(bool active)
{
    zyn::MdiChildFrame::OnMDIActivate(active);
    Helper* helper = GetHelper();
    if (!helper)
        return;
    if (!active)
    {
        helper->SetStatusBarPanes(nullptr);
        return;
    }
    if (auto* toolDocument = dynamic_cast<QVToolDocument*>(GetActiveDocument()))
        if (QVTool* tool = toolDocument->GetTool())
            helper->ShowOutputPane(tool->GetName());
    helper->SetStatusBarPanes(GetStatusBarPanes());
}
