#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace zyn
{
// What a status line says about the GUI thread's waits (GuiWaits): what is
// waited for, a click that was not done, a close or a change kept until the
// wait has ended. Such a text is true only as long as the wait is: it stays
// for the whole spell of waits and goes once it has ended.
//
// A spell begins with the first wait and ends once the waits have ended and
// the code that waited has gone back to an event loop without starting
// another. So the transactions of one command (each a wait of its own, with
// the command's code running between them) are one spell, and a text told in
// the first stays until the last has ended.
//
// At the end a text told here that still shows gives way to the one it
// replaced, or where that was the line's resting text, to what the line
// rests on now; a text something else has shown since stays.
//
// The line rests on its idle text, or on a standing text while one is set
// (settings that wait to be saved behind another program): a passing text
// and the end of a spell come back to it, so it is told for as long as it
// is true and never after.
class WaitTexts final : public QObject
{
public:
    // The status line told into: its text now, and a new one.
    struct Line
    {
        std::function<QString()> text;
        std::function<void(const QString&)> show;
    };
    // `idle`: what the line says when nothing is told.
    WaitTexts(Line line, QString idle);
    ~WaitTexts() override;
    WaitTexts(const WaitTexts&) = delete;
    WaitTexts& operator=(const WaitTexts&) = delete;

    // Shows `text` now. During a spell of waits it goes when the spell ends;
    // without one it is a text as any other.
    void Tell(const QString& text);
    // As Tell, unless a text told during this spell still shows: a text that
    // only says a wait is long gives way to none that says more.
    void TellUnlessTold(const QString& text);

    // Sets the text the line rests on in place of the idle text, and shows
    // it; empty: none, and the line shows its resting text again where it
    // still shows the standing text.
    void SetStanding(const QString& text);

    // What the spell waits for: its first wait's text (a download, a batch
    // run's pause), not a reply waited for inside it. Empty without a spell.
    QString What() const;
    // The text told during the spell running now, while the line shows it;
    // empty otherwise.
    QString ToldShown() const;
    // The text the line comes back to after a passing one (a menu item's
    // prompt): the spell's told text while it lasts, else the idle text.
    QString RestingText() const;
    // What the line says when nothing is told: the standing text while one
    // is set, else the idle text.
    QString IdleText() const;

private:
    void OnWaitsChanged();
    void EndSpellUnlessWaiting();

    Line m_line;
    QString m_idle;
    QString m_standing; // empty: none
    bool m_inSpell = false;
    bool m_endPosted = false;
    QString m_what;
    QString m_told;     // the spell's last text told; empty: none
    QString m_replaced; // what that text replaced
    bool m_replacedResting = false; // m_replaced was the line's resting text
};
} // namespace zyn
