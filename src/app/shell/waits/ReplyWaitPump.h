#pragma once

#include "links/core/ReplyWaitHook.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zyn
{
class WaitInputRule;
class WaitTexts;

// Keeps the windows alive while a link waits for a device's reply. The shell
// installs one for its lifetime, so every tool's transactions wait under the
// same rule. Between two looks at the line it handles what waits on the GUI
// thread under the input rule of every wait (WaitInputRule): painting, timers
// and posted messages go on, input reaches only the Cancel button, the
// controls named live (LiveControls) and a box raised during the wait, and
// input aimed anywhere else is dropped, not kept for later. The pause itself
// passes on zyn's clock, cut into slices of at most kSliceMs with the events
// handled between them, so a link's longer pauses never hold the window up
// for more than a slice.
//
// From its first pause to the end of its transaction a reply wait is one of
// the GUI thread's waits (GuiWaits), so that nothing the wait lets run pulls
// the ground from under it. A board that does not answer is told: once a
// reply has been waited for kTellAfterMs, the status line says what is waited
// for and names the controls named live that end it; the first action dropped
// during the wait is told there at once. What it tells is a wait's text
// (WaitTexts): it stays until the spell of waits has ended, not only this
// transaction, and then gives way to the one it replaced.
//
// Cancel does not cut the pause short: the link's transaction runs to its
// reply or its time-out, and the command that asked for it stops after it.
// Off the GUI thread, or without an application, it only sleeps.
//
// What the handled events do may try the waiting link again; the link refuses
// that itself (LinkTransactionGate).
class ReplyWaitPump final : public ReplyWaitHook
{
public:
    static constexpr std::uint32_t kSliceMs = 50;
    static constexpr std::uint32_t kTellAfterMs = 1000;
    // What a reply wait is, among the GUI thread's waits.
    static constexpr const char* kWhat = "the device's reply";
    // The texts it tells, with what is waited for as %1.
    static constexpr const char* kWaitingText = "Waiting for %1.";
    static constexpr const char* kDroppedText = "Waiting for %1: what you clicked or typed was not done.";

    // Where the pump tells (the shell's status bar's wait texts); null while
    // there is none.
    using TextsOf = std::function<WaitTexts*()>;

    // Whoever starts transactions of its own that a control of its own stops
    // (a batch run, its Stop button; a panel's command, its Cancel button)
    // names that control while it runs: a click on it is taken during a reply
    // wait as it is between commands, and the texts name it as what ends the
    // wait. A control nobody names is never named as one: the Cancel of one
    // tool does not end another tool's download. Names them to the installed
    // pump, if any, for its own lifetime.
    class LiveControls
    {
    public:
        explicit LiveControls(std::vector<int> controlIds);
        ~LiveControls();
        LiveControls(const LiveControls&) = delete;
        LiveControls& operator=(const LiveControls&) = delete;

    private:
        ReplyWaitPump* m_pump;
        std::vector<int> m_controlIds;
    };

    ReplyWaitPump();
    ~ReplyWaitPump() override;
    ReplyWaitPump(const ReplyWaitPump&) = delete;
    ReplyWaitPump& operator=(const ReplyWaitPump&) = delete;

    // The installed hook, when it is a pump.
    static ReplyWaitPump* Installed();

    // One pass over the GUI thread's waiting events under `rule`, as between
    // two looks at the line: for a wait of its own (a download) that lets
    // the windows' events through between its steps.
    static void HandleEventsUnder(WaitInputRule& rule);

    void SetWaitTexts(TextsOf texts) { m_texts = std::move(texts); }

    // " Press Stop to end it." with the visible controls named live now (with
    // `sooner`: "... to end it sooner."); empty when none is.
    QString HowToEnd(bool sooner = false) const;

    void BetweenPolls(std::uint32_t ms) override;
    void ReplyWaitEnded() override;

private:
    class Wait;
    // `text` with what is waited for and what ends the wait.
    QString WithHowToEnd(const char* text) const;
    void Tell(const QString& text, bool unlessTold);

    std::vector<int> m_liveControls; // one entry per naming
    TextsOf m_texts;
    std::shared_ptr<Wait> m_wait; // the reply waited for, on the GUI thread
};
} // namespace zyn
