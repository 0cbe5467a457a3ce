/*
 * Tells the tool, if it still exists, which document's frame is being destroyed.
 */
#include "projector/ProjrCtrlFrame.h"

#include "projector/ProjrCtrlTool.h"

ProjrCtrlFrame::ProjrCtrlFrame(std::uint64_t documentSerial, QWidget* parent)
    : QVToolFrame(parent), m_documentSerial(documentSerial)
{
}

ProjrCtrlFrame::~ProjrCtrlFrame()
{
    if (ProjrCtrlTool* tool = ProjrCtrlTool::Get())
        tool->OnFrameDestroyed(m_documentSerial);
}
