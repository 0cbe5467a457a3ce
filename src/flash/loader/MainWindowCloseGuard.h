#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QMainWindow;
class QWidget;

// Keeps the shell's main window open while it lives. A download pumps
// messages, so a close can arrive in the middle of one; closing the main
// window would take the loader's window, which the download runs in and
// shows its outcome in, with it. A close it keeps out is told, through
// `refused`, so File > Exit never seems to do nothing.
class MainWindowCloseGuard : public QObject
{
public:
    using Refused = std::function<void()>;

    // Guards the shell's main window; nothing when there is none.
    explicit MainWindowCloseGuard(Refused refused = {});
    explicit MainWindowCloseGuard(QWidget* window, Refused refused = {});
    ~MainWindowCloseGuard() override;
    MainWindowCloseGuard(const MainWindowCloseGuard&) = delete;
    MainWindowCloseGuard& operator=(const MainWindowCloseGuard&) = delete;

    // The shell's main window, or null.
    static QMainWindow* ShellWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    Refused m_refused;
};
