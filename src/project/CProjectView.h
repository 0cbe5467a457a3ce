#pragma once

#include "platform/gui/View.h"

#include <cstdint>

// The view of the project templates. The project has no form of its own to
// show, so the view is an empty page; printing it has nothing to print and
// its commands stay disabled.
class CProjectView : public zyn::View
{
public:
    static constexpr std::uint32_t ID_FILE_PRINT = 57607;
    static constexpr std::uint32_t ID_FILE_PRINT_DIRECT = 57608;
    static constexpr std::uint32_t ID_FILE_PRINT_PREVIEW = 57609;

    explicit CProjectView(QWidget* parent = nullptr);
    ~CProjectView() override;
};
