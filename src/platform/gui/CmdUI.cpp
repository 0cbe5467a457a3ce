#include "platform/gui/CmdUI.h"


#include <QAction>
#include <QLabel>
#include <QVariant>

namespace zyn
{
namespace
{
// The pane keeps its own text in a property so that disabling and enabling
// it again restores what the handlers last set.
constexpr const char* kPaneText = "zynPaneText";
constexpr const char* kPaneEnabled = "zynPaneEnabled";

void ShowPane(QLabel& pane)
{
    const bool enabled = pane.property(kPaneEnabled).toBool();
    const QString text = enabled ? pane.property(kPaneText).toString() : QString();
    if (pane.text() != text)
        pane.setText(text);
}
} // namespace

void CmdUI::Enable(bool)
{
    m_enableChanged = true;
}

void CmdUI::SetCheck(int)
{
}

void CmdUI::SetText(const CString&)
{
}

void CmdUIState::Enable(bool on)
{
    CmdUI::Enable(on);
    enabled = on;
}

void CmdUIState::SetCheck(int value)
{
    check = value;
}

void CmdUIState::SetText(const CString& value)
{
    textSet = true;
    text = value;
}

ActionCmdUI::ActionCmdUI(QAction& action, std::uint32_t id) : CmdUI(id), m_action(action)
{
}

void ActionCmdUI::Enable(bool on)
{
    CmdUI::Enable(on);
    // QAction emits changed() even when nothing changes; avoid the repaint.
    if (m_action.isEnabled() != on)
        m_action.setEnabled(on);
}

void ActionCmdUI::SetCheck(int check)
{
    if (!m_action.isCheckable())
        m_action.setCheckable(true);
    const bool on = check != 0;
    if (m_action.isChecked() != on)
        m_action.setChecked(on);
}

void ActionCmdUI::SetText(const CString& text)
{
    const QString q = text.ToQString();
    if (m_action.text() != q)
        m_action.setText(q);
}

StatusPaneCmdUI::StatusPaneCmdUI(QLabel& pane, std::uint32_t id) : CmdUI(id), m_pane(pane)
{
    if (!m_pane.property(kPaneEnabled).isValid())
    {
        m_pane.setProperty(kPaneEnabled, true);
        m_pane.setProperty(kPaneText, m_pane.text());
    }
}

void StatusPaneCmdUI::Enable(bool on)
{
    CmdUI::Enable(on);
    m_pane.setProperty(kPaneEnabled, on);
    ShowPane(m_pane);
}

void StatusPaneCmdUI::SetCheck(int check)
{
    // A checked pane is drawn raised; a sunken frame is the normal look.
    m_pane.setFrameShadow(check != 0 ? QFrame::Raised : QFrame::Sunken);
}

void StatusPaneCmdUI::SetText(const CString& text)
{
    m_pane.setProperty(kPaneText, text.ToQString());
    ShowPane(m_pane);
}
} // namespace zyn
