#pragma once

#include "app/tools/QVToolFrame.h"

// The flash loader's frame. A close asked for while its view downloads is
// carried out once the download has ended, as during every wait of the GUI
// thread (the download is one): the download runs on the view, and a
// half-written flash leaves the projector in an unknown state.
class FlashLdrFrame : public QVToolFrame
{
public:
    explicit FlashLdrFrame(QWidget* parent = nullptr);
    ~FlashLdrFrame() override;
};
