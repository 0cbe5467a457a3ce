#pragma once

// moc (Qt 6.4) cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "platform/CString.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/GuiWait.h"
#endif

#include <QMdiSubWindow>
#include <QPointer>

namespace zyn
{
class Document;
class View;

// An MDI child frame holding one view. Closing it (after the document agreed)
// deletes it, and with it the view. A close asked for during a wait of the GUI
// thread (GuiWait) is carried out once that wait has ended.
class MdiChildFrame : public QMdiSubWindow, public CommandTarget
{
    Q_OBJECT

public:
    explicit MdiChildFrame(QWidget* parent = nullptr);
    ~MdiChildFrame() override;

    // The frame takes ownership. A derived frame may build a client of its
    // own around the view (SetClient).
    virtual void SetView(View* view);
    View* GetActiveView() const;
    Document* GetActiveDocument() const;

    // Retitles the frame from its document; derived frames may keep their own.
    virtual void OnUpdateFrameTitle();

    // Active view first, then the frame's own table.
    bool OnCmdMsg(std::uint32_t id, CmdMsg kind, CmdUI* cmdUI) override;

protected:
    // `client` fills the frame (the frame owns it); `activeView` is the view
    // inside it that commands and activation go to.
    void SetClient(QWidget* client, View* activeView);
    // Called when the frame becomes active or inactive in its MDI area; the
    // base tells the view.
    virtual void OnMDIActivate(bool active);
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_active = false;
    CloseAfterWaits m_closeAfterWaits;
    QPointer<View> m_view;
    QMetaObject::Connection m_stateConnection;
};
} // namespace zyn
