#pragma once

#include "app/tools/QVToolFrame.h"

// The flash loader's frame: it will not close while its view downloads, since
// the download runs on the view and a half-written flash leaves the
// projector in an unknown state.
class FlashLdrFrame : public QVToolFrame
{
public:
    explicit FlashLdrFrame(QWidget* parent = nullptr);
    ~FlashLdrFrame() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};
