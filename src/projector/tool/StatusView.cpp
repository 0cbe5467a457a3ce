/*
 * Shows a status page beside the projector panel and reports messages to the user. Its size is
 * measured from the page element during the initial update and kept, so layout requests can still
 * be answered after Detach has released the page.
 */
#include "projector/tool/StatusView.h"

#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameHost.h"
#include "layout/parser/TagWidgets.h"
#include "log/streams/tostream.h"
#include "projector/executor/I2CConsumer.h"
#include "projector/tool/ProjectorControlDocument.h"
#include "projector/tool/ProjrCtrlFrame.h"

#include <algorithm>

StatusView::StatusView(QWidget* parent) : LayoutForm(parent) {}

void StatusView::OnInitialUpdate()
{
    LayoutForm::OnInitialUpdate();
    if (TagPage* page = GetPageElement())
    {
        // A page 300 wide and 200 high is stored as 310 by 210.
        m_scrollWidth = page->GetRect().width() + 10;
        m_scrollHeight = page->GetRect().height() + 10;
    }
    updateGeometry();
    if (auto* frame = dynamic_cast<ProjrCtrlFrame*>(GetParentFrame()))
        frame->LayoutColumns();
}

QSize StatusView::sizeHint() const
{
    // Measured once: the page element goes with the document, before this
    // view, while the frame's layout may still ask.
    if (m_scrollWidth == 0)
        return LayoutForm::sizeHint();
    return QSize(m_scrollWidth + kColumnExtra, m_scrollHeight);
}

QSize StatusView::minimumSizeHint() const
{
    if (m_scrollWidth == 0)
        return LayoutForm::minimumSizeHint();
    const QSize whole = sizeHint();
    // The full width is always demanded; only the height may shrink, down to kMinimumHeight or the
    // page's own height if that is smaller.
    return QSize(whole.width(), std::min(whole.height(), kMinimumHeight));
}

void StatusView::OnUpdate(zyn::View* sender, std::intptr_t hint, zyn::HintObject* hintObject)
{
    if (hint == ProjectorControlDocument::kRefreshHint)
    {
        RefreshAll();
        return;
    }
    LayoutForm::OnUpdate(sender, hint, hintObject);
}

void StatusView::Report(const CString& text)
{
    if (CProjMgrApp* app = CProjMgrApp::Get())
        if (zyn::IMainFrame* frame = app->GetMainFrame())
            frame->SetStatusText(text);
    // Written even when there is no main window, and set back to LogNormal so that later text is
    // not logged as an error.
    I2CConsumer::GetInstance()->GetLog() << LogError << text << "\n" << LogNormal << std::flush;
}

void StatusView::Detach()
{
    ReleasePage();
}
