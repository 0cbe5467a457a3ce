/*
 * Lists itself under the tool when constructed and adds the document's pages before the base class
 * does its initial update.
 */
#include "projector/ProjrCtrlView.h"

#include "projector/ProjectorControlDocument.h"
#include "projector/ProjrCtrlTool.h"

ProjrCtrlView::ProjrCtrlView(QWidget* parent) : CSelectionView(parent)
{
    SetToolTreeMode(ProjrCtrlTool::Get());
}

void ProjrCtrlView::OnInitialUpdate()
{
    if (auto* document = dynamic_cast<ProjectorControlDocument*>(GetDocument()))
        document->AddPagesToView(*this);
    CSelectionView::OnInitialUpdate();
}
