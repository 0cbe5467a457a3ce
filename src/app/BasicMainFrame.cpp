/*
 * Sets up a window around an empty MDI area and lets the application decide whether a close
 * request goes through.
 */
#include "app/BasicMainFrame.h"

#include "app/CProjMgrApp.h"
#include "platform/MessageBoxService.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QStatusBar>

BasicMainFrame::BasicMainFrame(CProjMgrApp& app) : m_app(app), m_mdiArea(new QMdiArea(this))
{
    setCentralWidget(m_mdiArea);
    statusBar()->showMessage(QStringLiteral("Ready"));
    resize(1024, 700);
}

BasicMainFrame::~BasicMainFrame() = default;

void BasicMainFrame::ShowFrame()
{
    show();
}

void BasicMainFrame::OnUpdateFrameTitle(bool)
{
    setWindowTitle(QString::fromUtf8(zyn::kApplicationTitle));
}

void BasicMainFrame::SetStatusText(const CString& text)
{
    statusBar()->showMessage(text.ToQString());
}

void BasicMainFrame::closeEvent(QCloseEvent* event)
{
    // Tools with unsaved work may keep the application open.
    if (!m_app.SaveAllModified())
    {
        event->ignore();
        return;
    }
    // Documents are closed only after SaveAllModified has returned true, so a refused close leaves
    // them all open and the window in place.
    m_app.CloseAllDocuments(true);
    event->accept();
}
