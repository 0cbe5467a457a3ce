#include "flash/loader/MainWindowCloseGuard.h"

#include "app/shell/CProjMgrApp.h"

#include <QEvent>
#include <QMainWindow>

MainWindowCloseGuard::MainWindowCloseGuard(Refused refused) : MainWindowCloseGuard(ShellWindow(), std::move(refused))
{
}

MainWindowCloseGuard::MainWindowCloseGuard(QWidget* window, Refused refused)
    : m_window(window), m_refused(std::move(refused))
{
    if (m_window)
        m_window->installEventFilter(this);
}

MainWindowCloseGuard::~MainWindowCloseGuard()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

QMainWindow* MainWindowCloseGuard::ShellWindow()
{
    CProjMgrApp* app = CProjMgrApp::Get();
    zyn::IMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? qobject_cast<QMainWindow*>(frame->GetWindow()) : nullptr;
}

bool MainWindowCloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close)
    {
        event->ignore();
        if (m_refused)
            m_refused();
        return true;
    }
    return false;
}
