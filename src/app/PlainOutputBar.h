#pragma once

#ifndef Q_MOC_RUN
#include "app/MainFrameHost.h"
#include "platform/CString.h"
#include "platform/gui/CommandTarget.h"
#endif

#include <QDockWidget>

#include <map>
#include <memory>

class QPlainTextEdit;
class QTabWidget;
class OutputPaneText;

// The "Output" bar at the bottom of the main window: one tab per log channel
// the log core announces, each a read-only text of the lines written to it.
// It stands in for the output window proper until that exists.
class PlainOutputBar : public QDockWidget, public zyn::IOutputBar, public zyn::CommandTarget
{
    Q_OBJECT

public:
    static constexpr int kBarId = 227;

    explicit PlainOutputBar(QWidget* parent = nullptr);
    ~PlainOutputBar() override;

    QWidget* GetPane(const CString& name, bool create, int position) override;
    void RemovePane(const CString& name) override;
    void SelectPane(const CString& name) override;
    int GetPaneSetting(const CString& name) const override;
    void SetPaneSetting(const CString& name, int value) override;
    void RepaintNow() override;

    // The text view of the selected tab, or null.
    QPlainTextEdit* GetActivePane() const;
    QTabWidget* GetTabs() const { return m_tabs; }

private:
    struct Pane
    {
        std::unique_ptr<OutputPaneText> text;
        int setting = 2;
    };
    const Pane* Find(const CString& name) const;

    QTabWidget* m_tabs = nullptr;
    std::map<CString, Pane> m_panes;
};
