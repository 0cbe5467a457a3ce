#include "flash/loader/FlashLdrFrame.h"

#include "flash/loader/CFlashLdrView.h"
#include "flash/loader/ProjMgrIF.h"
#include "platform/gui/Document.h"

#include <QCloseEvent>

FlashLdrFrame::FlashLdrFrame(QWidget* parent) : QVToolFrame(parent) {}

FlashLdrFrame::~FlashLdrFrame()
{
    if (ProjMgrIF* tool = ProjMgrIF::Get())
        tool->OnFrameDestroyed(GetActiveDocument());
}

void FlashLdrFrame::closeEvent(QCloseEvent* event)
{
    if (zyn::Document* document = GetActiveDocument())
    {
        for (zyn::View* view : document->GetViews())
        {
            if (auto* flashView = dynamic_cast<CFlashLdrView*>(view); flashView && flashView->IsDownloading())
            {
                flashView->RefuseClose();
                event->ignore();
                return;
            }
        }
    }
    QVToolFrame::closeEvent(event);
}
