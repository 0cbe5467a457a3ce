#pragma once

#ifndef Q_MOC_RUN
#include "platform/gui/CommandActions.h"
#endif

#include <QToolBar>

namespace zyn
{
class AppObject;
}

// A toolbar inside a view or dialog: its buttons are updated against the
// window it sits in (a command target) rather than the main frame.
class DlgToolBar : public QToolBar, public zyn::CommandUISource
{
    Q_OBJECT

public:
    // Joins the idle update pass of `app` (the running application when null).
    explicit DlgToolBar(QWidget* parent, zyn::AppObject* app = nullptr);
    ~DlgToolBar() override;

    void UpdateCommandUI(bool disableIfNoHandler) override;

private:
    zyn::AppObject* m_app;
};
