#include "flash/vesk/VeskLoaderFrame.h"

#include "flash/vesk/VeskLoaderView.h"

#include <QCloseEvent>

VeskLoaderFrame::VeskLoaderFrame(QWidget* parent) : QVToolFrame(parent) {}

void VeskLoaderFrame::closeEvent(QCloseEvent* event)
{
    if (auto* view = dynamic_cast<VeskLoaderView*>(GetActiveView()); view && view->IsDownloading())
    {
        view->RefuseClose();
        event->ignore();
        return;
    }
    QVToolFrame::closeEvent(event);
}
