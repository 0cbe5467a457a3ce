#pragma once

#ifndef Q_MOC_RUN
#include "app/tools/Helper.h"
#endif

#include "platform/gui/MdiChildFrame.h"

// The tools' MDI child frame: its activation tells the host which tool is
// active (the tool's output pane comes to the front) and which status-bar
// panes the frame wants; its deactivation puts the standard panes back.
class QVToolFrame : public zyn::MdiChildFrame
{
    Q_OBJECT

public:
    explicit QVToolFrame(QWidget* parent = nullptr);
    ~QVToolFrame() override;

    // The frame's own panes (records ending with id 0); the base has none.
    virtual const StatusPaneRecord* GetStatusBarPanes();

    // With the framework-title flag the title follows the document; without,
    // the frame keeps the title it was given.
    void OnUpdateFrameTitle() override;
    void SetFrameworkTitle(bool on) { m_frameworkTitle = on; }
    bool GetFrameworkTitle() const { return m_frameworkTitle; }

protected:
    void OnMDIActivate(bool active) override;

private:
    bool m_frameworkTitle = true;
};
