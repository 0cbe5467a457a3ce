/*
 * Disables the three print commands through update handlers that the view's constructor registers,
 * so they stay greyed out.
 */
#include "project/CProjectView.h"

#include "platform/gui/CmdUI.h"

CProjectView::CProjectView(QWidget* parent) : zyn::View(parent)
{
    for (std::uint32_t id : {ID_FILE_PRINT, ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW})
        zyn::CommandTarget::OnUpdate(id, [](zyn::CmdUI& ui) { ui.Enable(false); });
}

CProjectView::~CProjectView() = default;
