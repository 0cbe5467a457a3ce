#pragma once

#include "platform/CString.h"

#include <cstdint>

class QAction;
class QLabel;

namespace zyn
{
// One command's user-interface element during an update pass: a menu item,
// toolbar button or status pane. Update handlers enable it, check it and set
// its text; the pass then knows whether any handler touched the enable state.
class CmdUI
{
public:
    explicit CmdUI(std::uint32_t id) : m_id(id) {}
    virtual ~CmdUI() = default;
    CmdUI(const CmdUI&) = delete;
    CmdUI& operator=(const CmdUI&) = delete;

    std::uint32_t GetID() const { return m_id; }

    virtual void Enable(bool on = true);
    // 0 unchecked, 1 checked, 2 indeterminate.
    virtual void SetCheck(int check = 1);
    virtual void SetText(const CString& text);

    bool EnableChanged() const { return m_enableChanged; }

private:
    std::uint32_t m_id;
    bool m_enableChanged = false;
};

// A CmdUI that only records what the handlers asked for; used to probe
// whether a command is currently available (accelerators, tests).
class CmdUIState : public CmdUI
{
public:
    using CmdUI::CmdUI;

    void Enable(bool on = true) override;
    void SetCheck(int check = 1) override;
    void SetText(const CString& text) override;

    bool enabled = true;
    int check = -1; // -1: never set
    bool textSet = false;
    CString text;
};

// Applies the update to a QAction (menus, toolbars share the action).
class ActionCmdUI : public CmdUI
{
public:
    ActionCmdUI(QAction& action, std::uint32_t id);

    void Enable(bool on = true) override;
    void SetCheck(int check = 1) override;
    void SetText(const CString& text) override;

private:
    QAction& m_action;
};

// A status-bar pane: a disabled pane shows no text, as the class library drew it.
class StatusPaneCmdUI : public CmdUI
{
public:
    StatusPaneCmdUI(QLabel& pane, std::uint32_t id);

    void Enable(bool on = true) override;
    void SetCheck(int check = 1) override;
    void SetText(const CString& text) override;

private:
    QLabel& m_pane;
};
} // namespace zyn
