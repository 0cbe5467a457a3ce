#pragma once

#include "app/CSelectionView.h"

// The projector-control view: the document's pages, listed under the tool's
// item in the project bar's tool tree.
class ProjrCtrlView : public CSelectionView
{
public:
    explicit ProjrCtrlView(QWidget* parent = nullptr);
    void OnInitialUpdate() override;
};
