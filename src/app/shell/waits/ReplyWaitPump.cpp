#include "app/shell/waits/ReplyWaitPump.h"

#include "app/shell/waits/WaitTexts.h"
#include "app/widgets/ModalLoop.h"
#include "app/widgets/WaitInputRule.h"
#include "platform/Clock.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/GuiWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace zyn
{
// One reply waited for: its entry among the GUI thread's waits, when it
// began and the input rule of all its pauses (a dropped action is told once
// per wait, not once per pause).
class ReplyWaitPump::Wait
{
public:
    Wait(std::vector<int> liveControls, WaitInputRule::Dropped dropped)
        : scope(QString::fromUtf8(kWhat)), start(GetTickCount()), rule(std::move(liveControls), std::move(dropped))
    {
    }

    GuiWaitScope scope;
    std::uint32_t start;
    WaitInputRule rule;
    bool toldWaiting = false;
};

namespace
{
// One pass over the waiting events under the wait's input rule. Unlike a
// command's pause it has no cancel test: the reply is still awaited after
// Cancel, and the window must go on answering until it has come or timed out.
class ReplyPollPass final : public ModalLoop
{
public:
    explicit ReplyPollPass(WaitInputRule& rule) : m_rule(rule) {}

    bool ContinueModal() override { return !m_done; }
    bool ShouldDispatch(QObject* receiver, QEvent* event) override { return m_rule.Lets(receiver, event); }
    bool ShouldDispatchAfterEnd(QObject* receiver, QEvent* event) override { return m_rule.Lets(receiver, event); }
    int PumpMessage() override
    {
        // Done only after the pass: while it dispatches, the input rule holds.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_done = true;
        return GetResult();
    }

private:
    WaitInputRule& m_rule;
    bool m_done = false;
};

bool OnTheGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString ButtonText(const QAbstractButton& button)
{
    QString text = button.text();
    text.remove(QLatin1Char('&'));
    return text;
}
} // namespace

ReplyWaitPump::LiveControls::LiveControls(std::vector<int> controlIds)
    : m_pump(Installed()), m_controlIds(std::move(controlIds))
{
    if (m_pump)
        m_pump->m_liveControls.insert(m_pump->m_liveControls.end(), m_controlIds.begin(), m_controlIds.end());
}

ReplyWaitPump::LiveControls::~LiveControls()
{
    if (!m_pump || Installed() != m_pump)
        return;
    std::vector<int>& live = m_pump->m_liveControls;
    for (const int id : m_controlIds)
        if (const auto found = std::find(live.begin(), live.end(), id); found != live.end())
            live.erase(found);
}

ReplyWaitPump::ReplyWaitPump() = default;

ReplyWaitPump::~ReplyWaitPump() = default;

ReplyWaitPump* ReplyWaitPump::Installed()
{
    return dynamic_cast<ReplyWaitPump*>(GetReplyWaitHook());
}

void ReplyWaitPump::HandleEventsUnder(WaitInputRule& rule)
{
    if (!OnTheGuiThread())
        return;
    ReplyPollPass pass(rule);
    pass.Run();
}

void ReplyWaitPump::BetweenPolls(std::uint32_t ms)
{
    if (!OnTheGuiThread())
    {
        Sleep(ms);
        return;
    }
    if (!m_wait)
        m_wait = std::make_shared<Wait>(m_liveControls, [this] { Tell(WithHowToEnd(kDroppedText), false); });
    // Its own hold on the wait: an event it handles may end a transaction
    // of another line, which ends the wait this pump knows of.
    const std::shared_ptr<Wait> wait = m_wait;
    std::uint32_t left = ms;
    do
    {
        ReplyPollPass pass(wait->rule);
        pass.Run();
        const std::uint32_t slice = std::min(left, kSliceMs);
        Sleep(slice);
        left -= slice;
    } while (left > 0);
    if (!wait->toldWaiting && GetTickCount() - wait->start >= kTellAfterMs && wait == m_wait)
    {
        wait->toldWaiting = true;
        Tell(WithHowToEnd(kWaitingText), true);
    }
}

void ReplyWaitPump::ReplyWaitEnded()
{
    if (!m_wait || !OnTheGuiThread())
        return;
    // Its texts stay: they go with the spell of waits (WaitTexts), which the
    // command's next transaction may go on with.
    m_wait.reset();
}

QString ReplyWaitPump::HowToEnd(bool sooner) const
{
    QStringList names;
    for (QWidget* widget : QApplication::allWidgets())
    {
        const int id = ControlIdOf(*widget);
        const bool named = std::find(m_liveControls.begin(), m_liveControls.end(), id) != m_liveControls.end();
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        if (named && button && button->isVisible() && button->isEnabled() && !names.contains(ButtonText(*button)))
            names.push_back(ButtonText(*button));
    }
    if (names.isEmpty())
        return QString();
    return QStringLiteral(" Press %1 to end it%2.")
        .arg(names.join(QStringLiteral(" or ")), sooner ? QStringLiteral(" sooner") : QString());
}

QString ReplyWaitPump::WithHowToEnd(const char* text) const
{
    const WaitTexts* texts = m_texts ? m_texts() : nullptr;
    const QString what = texts && !texts->What().isEmpty() ? texts->What() : GuiWaits::What();
    return QString::fromUtf8(text).arg(what) + HowToEnd();
}

void ReplyWaitPump::Tell(const QString& text, bool unlessTold)
{
    WaitTexts* texts = m_texts ? m_texts() : nullptr;
    if (!m_wait || !texts)
        return;
    if (unlessTold)
        texts->TellUnlessTold(text);
    else
        texts->Tell(text);
}
} // namespace zyn
