/*
 * Tells the flash loader's tool, if there is one, when its frame is destroyed.
 */
#include "flash/loader/FlashLdrFrame.h"

#include "flash/loader/ProjMgrIF.h"

FlashLdrFrame::FlashLdrFrame(QWidget* parent) : QVToolFrame(parent) {}

FlashLdrFrame::~FlashLdrFrame()
{
    if (ProjMgrIF* tool = ProjMgrIF::Get())
        tool->OnFrameDestroyed(GetActiveDocument());
}
