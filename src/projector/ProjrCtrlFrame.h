#pragma once

#include "app/QVToolFrame.h"

#include <cstdint>

// The projector-control tool's frame. When it goes, the tool forgets the
// document it showed and closes its link.
class ProjrCtrlFrame : public QVToolFrame
{
public:
    explicit ProjrCtrlFrame(std::uint64_t documentSerial, QWidget* parent = nullptr);
    ~ProjrCtrlFrame() override;

private:
    std::uint64_t m_documentSerial;
};
