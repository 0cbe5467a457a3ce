#pragma once

#include "platform/CString.h"

#include <QIcon>

class QVTool;
class QWidget;

// One tab of the project bar: its page window, text, icon and owning tool.
class ITabInfo
{
public:
    virtual ~ITabInfo() = default;
    virtual QWidget* GetWindow() = 0;
    virtual CString GetText() = 0;
    // A null icon: the tab takes the standard image of its position.
    virtual QIcon GetIcon() = 0;
    virtual QVTool* GetTool() = 0;
};

// The project bar's own tab record.
class TabInfo final : public ITabInfo
{
public:
    TabInfo(QWidget* window, CString text, QIcon icon = {})
        : m_window(window), m_text(std::move(text)), m_icon(std::move(icon))
    {
    }
    QWidget* GetWindow() override { return m_window; }
    CString GetText() override { return m_text; }
    QIcon GetIcon() override { return m_icon; }
    QVTool* GetTool() override { return nullptr; }

private:
    QWidget* m_window;
    CString m_text;
    QIcon m_icon;
};
