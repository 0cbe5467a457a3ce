#pragma once

#include "platform/CString.h"

#include <QObject>
#include <QString>

#include <functional>

// What the status bar says of settings that are not saved yet: the store
// saves on a worker, and a save that waits for another program goes on
// behind the window, whose status bar says why until the save landed. The
// text is the bar's standing text meanwhile: a passing text (a menu prompt,
// a wait's text) gives the bar back to it, and the all-clear back to the
// idle text. The store tells its texts on either thread; they reach the bar
// on the GUI thread, and the last one waits for the bar where there is none
// yet (the saves of start-up come before the main window).
class SettingsSaveStatus : public QObject
{
public:
    // `setStanding` makes a text the status bar's standing text (empty:
    // none) and answers false while there is no bar; `savesPending` tells
    // whether the store still has changes to save.
    SettingsSaveStatus(std::function<bool(const QString&)> setStanding, std::function<bool()> savesPending);

    // Any thread: the store's text of what its saves wait for; empty once
    // every change landed.
    void Heard(const CString& text);
    // GUI thread: the status bar is there now.
    void BarShown();

private:
    void Show(const QString& text);

    std::function<bool(const QString&)> m_setStanding;
    std::function<bool()> m_savesPending;
    QString m_text;       // the store's last text
    bool m_shown = false; // m_text is the bar's standing text
};
