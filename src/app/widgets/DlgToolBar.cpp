#include "app/widgets/DlgToolBar.h"

#include "app/shell/CProjMgrApp.h"
#include "platform/gui/CommandTarget.h"

DlgToolBar::DlgToolBar(QWidget* parent, zyn::AppObject* app)
    : QToolBar(parent), m_app(app ? app : CProjMgrApp::Get())
{
    if (m_app)
        m_app->AddCommandUISource(*this);
}

DlgToolBar::~DlgToolBar()
{
    if (m_app)
        m_app->RemoveCommandUISource(*this);
}

void DlgToolBar::UpdateCommandUI(bool disableIfNoHandler)
{
    if (!isVisible())
        return;
    if (auto* target = dynamic_cast<zyn::CommandTarget*>(parentWidget()))
        zyn::UpdateActions(*this, *target, disableIfNoHandler);
}
