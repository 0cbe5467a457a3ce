#include "app/shell/SettingsSaveStatus.h"

#include <QMetaObject>

SettingsSaveStatus::SettingsSaveStatus(std::function<bool(const QString&)> setStanding,
                                       std::function<bool()> savesPending)
    : m_setStanding(std::move(setStanding)), m_savesPending(std::move(savesPending))
{
}

void SettingsSaveStatus::Heard(const CString& text)
{
    // Queued to this object: once it is gone (the application ended), a
    // text still on its way is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, shown = text.ToQString()] { Show(shown); }, Qt::QueuedConnection);
}

void SettingsSaveStatus::BarShown()
{
    if (!m_text.isEmpty() && !m_shown)
        m_shown = m_setStanding(m_text);
}

void SettingsSaveStatus::Show(const QString& text)
{
    if (text.isEmpty())
    {
        // The bar takes the text back only where it still shows it: another
        // message put there since stays.
        if (m_shown)
            m_setStanding(QString());
        m_text.clear();
        m_shown = false;
        return;
    }
    // A write that found its save put off tells so after it let the store
    // go: the worker may have landed every change in between, its all-clear
    // told first. Nothing waits then, and the text would stay untrue.
    if (m_savesPending && !m_savesPending())
        return;
    m_text = text;
    m_shown = m_setStanding(text);
}
