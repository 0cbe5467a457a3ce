#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/MainFrameHost.h"
#include "app/shell/waits/WaitTexts.h"
#include "platform/gui/CommandActions.h"
#endif

#include <QPointer>
#include <QStatusBar>

#include <vector>

class QLabel;

// The main window's status bar: one label per pane id, the first (id 0) the
// stretching message pane. Panes other than the message pane are filled by
// the update handlers of their id in the idle update pass. The message pane
// never asks the window for room: a text longer than it is cut short with an
// ellipsis, so a long message cannot widen the window (whose width is kept
// with its place for the next start). What it says about the GUI thread's
// waits, and a standing text it rests on while that is true, go through its
// wait texts.
class FrameStatusBar : public QStatusBar, public zyn::IStatusBar
{
    Q_OBJECT

public:
    FrameStatusBar(zyn::CommandTarget& root, QWidget* parent);
    ~FrameStatusBar() override;

    void SetIndicators(const std::vector<std::uint32_t>& ids) override;
    int CommandToIndex(std::uint32_t id) const override;
    void SetPaneInfo(int index, std::uint32_t id, std::uint32_t style, int width) override;
    void SetPaneStyle(int index, std::uint32_t style) override;

    void SetMessage(const QString& text);
    QString GetMessage() const;
    std::vector<std::uint32_t> GetIds() const;
    QLabel* GetPane(int index) const;

    zyn::CommandUISource& GetUpdater() { return m_updater; }
    zyn::WaitTexts& GetWaitTexts() { return m_waitTexts; }

signals:
    // The message pane shows another text (QStatusBar's messageChanged is
    // about its temporary messages only).
    void messagePaneChanged(const QString& text);

private:
    struct Pane
    {
        std::uint32_t id;
        QPointer<QLabel> label;
    };
    std::vector<Pane> m_panes;
    zyn::StatusPanesUpdater m_updater;
    zyn::WaitTexts m_waitTexts;
};
