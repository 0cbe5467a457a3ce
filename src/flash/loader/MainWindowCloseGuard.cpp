#include "flash/loader/MainWindowCloseGuard.h"

#include "app/shell/CProjMgrApp.h"

#include <QEvent>
#include <QMainWindow>

MainWindowCloseGuard::MainWindowCloseGuard() : MainWindowCloseGuard(ShellWindow()) {}

MainWindowCloseGuard::MainWindowCloseGuard(QWidget* window) : m_window(window)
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
        return true;
    }
    return false;
}
