#include "app/shell/waits/WaitTexts.h"

#include "platform/gui/GuiWait.h"

#include <QTimer>

#include <utility>

namespace zyn
{
WaitTexts::WaitTexts(Line line, QString idle) : m_line(std::move(line)), m_idle(std::move(idle))
{
    connect(&GuiWaits::Instance(), &GuiWaits::Changed, this, [this] { OnWaitsChanged(); });
    OnWaitsChanged();
}

WaitTexts::~WaitTexts() = default;

void WaitTexts::Tell(const QString& text)
{
    if (!m_line.text || !m_line.show)
        return;
    OnWaitsChanged(); // a wait that began before this was made
    if (!m_inSpell)
    {
        m_line.show(text);
        return;
    }
    // What shows now and was not told here is what the text replaces (an
    // error reported between two waits of the spell stays its own).
    if (const QString now = m_line.text(); m_told.isEmpty() || now != m_told)
    {
        m_replaced = now;
        m_replacedResting = now == IdleText() || now == m_idle;
    }
    m_told = text;
    m_line.show(text);
}

void WaitTexts::TellUnlessTold(const QString& text)
{
    if (!ToldShown().isEmpty())
        return;
    Tell(text);
}

QString WaitTexts::ToldShown() const
{
    return m_inSpell && !m_told.isEmpty() && m_line.text && m_line.text() == m_told ? m_told : QString();
}

QString WaitTexts::What() const
{
    return m_inSpell ? m_what : QString();
}

void WaitTexts::SetStanding(const QString& text)
{
    const QString before = std::exchange(m_standing, text);
    if (!m_line.text || !m_line.show)
        return;
    if (!text.isEmpty())
        m_line.show(text);
    else if (!before.isEmpty() && m_line.text() == before)
        m_line.show(RestingText());
}

QString WaitTexts::RestingText() const
{
    return m_inSpell && !m_told.isEmpty() ? m_told : IdleText();
}

QString WaitTexts::IdleText() const
{
    return m_standing.isEmpty() ? m_idle : m_standing;
}

void WaitTexts::OnWaitsChanged()
{
    if (GuiWaits::IsWaiting())
    {
        if (!m_inSpell)
        {
            m_inSpell = true;
            m_what = GuiWaits::What();
        }
        return;
    }
    if (!m_inSpell || m_endPosted)
        return;
    // Not now: the code that waited runs on and may wait again at once (the
    // next transaction of the same command). The spell ends only when the
    // event loop turns with no wait running.
    m_endPosted = true;
    QTimer::singleShot(0, this, [this] { EndSpellUnlessWaiting(); });
}

void WaitTexts::EndSpellUnlessWaiting()
{
    m_endPosted = false;
    if (GuiWaits::IsWaiting())
        return; // the end of that wait looks again
    const bool giveBack = !m_told.isEmpty() && m_line.text && m_line.show && m_line.text() == m_told;
    // A resting text replaced may be untrue by now (the settings landed
    // during the spell): the line goes back to what it rests on now.
    const QString back = m_replacedResting ? IdleText() : m_replaced;
    m_inSpell = false;
    m_what.clear();
    m_told.clear();
    m_replaced.clear();
    m_replacedResting = false;
    if (giveBack)
        m_line.show(back);
}
} // namespace zyn
