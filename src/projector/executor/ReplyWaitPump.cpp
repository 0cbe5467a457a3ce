#include "projector/executor/ReplyWaitPump.h"

#include "platform/Clock.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/GuiWait.h"
#include "projector/executor/CancelableWaitLoop.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <algorithm>

namespace
{
// One pass over the waiting events under the input rule of a command's wait.
// Unlike the command's own pause it makes its pass also once the cancel flag
// is set: the reply is still awaited, and the window must go on answering
// until it has come or timed out.
class ReplyPollPass final : public CancelableWaitLoop
{
public:
    explicit ReplyPollPass(const std::vector<int>& stopButtons) : m_stopButtons(stopButtons) {}

    bool ContinueModal() override { return !m_done; }
    bool ShouldDispatch(QObject* receiver, QEvent* event) override
    {
        if (CancelableWaitLoop::ShouldDispatch(receiver, event))
            return true;
        const auto* widget = qobject_cast<const QWidget*>(receiver);
        return widget &&
               std::find(m_stopButtons.begin(), m_stopButtons.end(), zyn::ControlIdOf(*widget)) != m_stopButtons.end();
    }
    int PumpMessage() override
    {
        // Done only after the pass: while it dispatches, the input rule holds.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_done = true;
        return GetResult();
    }

private:
    const std::vector<int>& m_stopButtons;
    bool m_done = false;
};

bool OnTheGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

void ReplyWaitPump::BetweenPolls(std::uint32_t ms)
{
    if (!OnTheGuiThread())
    {
        zyn::Sleep(ms);
        return;
    }
    const zyn::GuiWaitScope wait(QStringLiteral("the wait for the board's reply"));
    std::uint32_t left = ms;
    do
    {
        ReplyPollPass pass(m_stopButtons);
        pass.Run();
        const std::uint32_t slice = std::min(left, kSliceMs);
        zyn::Sleep(slice);
        left -= slice;
    } while (left > 0);
}
