#include "app/shell/SettingsSaveStatus.h"

#include <QMetaObject>

SettingsSaveStatus::SettingsSaveStatus(std::function<bool(const QString&)> setMessage,
                                       std::function<QString()> message)
    : m_setMessage(std::move(setMessage)), m_message(std::move(message))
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
        m_shown = m_setMessage(m_text);
}

void SettingsSaveStatus::Show(const QString& text)
{
    // The all-clear takes back only a text of ours still on show: another
    // message put there since stays.
    if (text.isEmpty())
    {
        if (m_shown && m_message() == m_text)
            m_setMessage(QString());
        m_text.clear();
        m_shown = false;
        return;
    }
    m_text = text;
    m_shown = m_setMessage(text);
}
