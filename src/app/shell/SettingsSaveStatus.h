#pragma once

#include "platform/CString.h"

#include <QObject>
#include <QString>

#include <functional>

// What the status bar says of settings that are not saved yet: the store
// saves on a worker, and a save that waits for another program goes on
// behind the window, whose status bar says why until the save landed. The
// store tells its texts on either thread; they reach the bar on the GUI
// thread, and the last one waits for the bar where there is none yet (the
// saves of start-up come before the main window).
class SettingsSaveStatus : public QObject
{
public:
    // `setMessage` shows a text in the status bar's message pane and answers
    // false while there is no bar; `message` gives what the pane shows.
    SettingsSaveStatus(std::function<bool(const QString&)> setMessage, std::function<QString()> message);

    // Any thread: the store's text of what its saves wait for; empty once
    // every change landed.
    void Heard(const CString& text);
    // GUI thread: the status bar is there now.
    void BarShown();

private:
    void Show(const QString& text);

    std::function<bool(const QString&)> m_setMessage;
    std::function<QString()> m_message;
    QString m_text;  // the store's last text
    bool m_shown = false; // m_text is in the bar
};
