#pragma once

#include <QObject>
#include <QPointer>

class QMainWindow;
class QWidget;

// Keeps the shell's main window open while it lives. A download pumps
// messages, so a close can arrive in the middle of one; closing the main
// window would take the loader's window, which the download runs in and
// shows its outcome in, with it.
class MainWindowCloseGuard : public QObject
{
public:
    // Guards the shell's main window; nothing when there is none.
    MainWindowCloseGuard();
    explicit MainWindowCloseGuard(QWidget* window);
    ~MainWindowCloseGuard() override;
    MainWindowCloseGuard(const MainWindowCloseGuard&) = delete;
    MainWindowCloseGuard& operator=(const MainWindowCloseGuard&) = delete;

    // The shell's main window, or null.
    static QMainWindow* ShellWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};
