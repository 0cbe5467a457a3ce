#include "platform/gui/GuiWait.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace zyn
{
namespace
{
bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}
} // namespace

GuiWaitScope::GuiWaitScope(QString what) : m_what(std::move(what))
{
    GuiWaits::Instance().Enter(*this);
}

GuiWaitScope::~GuiWaitScope()
{
    GuiWaits::Instance().Leave(*this);
}

GuiWaits& GuiWaits::Instance()
{
    static GuiWaits registry;
    return registry;
}

bool GuiWaits::IsWaiting()
{
    return OnGuiThread() && !Instance().m_waits.empty();
}

QString GuiWaits::What()
{
    Q_ASSERT(OnGuiThread());
    const auto& waits = Instance().m_waits;
    return waits.empty() ? QString() : waits.back()->What();
}

std::size_t GuiWaits::PutOffCount()
{
    Q_ASSERT(OnGuiThread());
    return Instance().m_putOff.size();
}

void GuiWaits::RunAfterWaits(std::function<void()> action)
{
    Q_ASSERT(OnGuiThread());
    GuiWaits& registry = Instance();
    if (registry.m_waits.empty() && registry.m_putOff.empty())
    {
        action();
        return;
    }
    // Behind those put off before it, even when no wait runs now: they were
    // asked for first.
    registry.m_putOff.push_back(std::move(action));
    if (registry.m_waits.empty())
        registry.PostNextPutOff();
}

void GuiWaits::Enter(const GuiWaitScope& scope)
{
    Q_ASSERT(OnGuiThread());
    m_waits.push_back(&scope);
    emit Changed();
}

void GuiWaits::Leave(const GuiWaitScope& scope)
{
    // Scopes nest, so this is the last one; searched all the same, so that a
    // scope never leaves another's entry behind.
    const auto found = std::find(m_waits.rbegin(), m_waits.rend(), &scope);
    if (found != m_waits.rend())
        m_waits.erase(std::next(found).base());
    emit Changed();
    if (m_waits.empty())
        PostNextPutOff();
}

void GuiWaits::PostNextPutOff()
{
    if (m_putOff.empty() || m_posted)
        return;
    if (QCoreApplication::instance() == nullptr)
    {
        // No event loop to return to: nothing but the waiting code itself can
        // have put the actions off, and it has ended its wait.
        while (m_waits.empty() && !m_putOff.empty())
        {
            std::function<void()> action = std::move(m_putOff.front());
            m_putOff.pop_front();
            action();
        }
        return;
    }
    m_posted = true;
    QTimer::singleShot(0, this, [this] {
        m_posted = false;
        RunNextPutOff();
    });
}

void GuiWaits::RunNextPutOff()
{
    // A wait started since the post: its end posts again.
    if (!m_waits.empty() || m_putOff.empty())
        return;
    std::function<void()> action = std::move(m_putOff.front());
    m_putOff.pop_front();
    // Posted before the action runs, so that an action that throws leaves the
    // others to run.
    PostNextPutOff();
    action();
}

bool CloseAfterWaits::PutOff(QWidget& window, QCloseEvent& event)
{
    if (!GuiWaits::IsWaiting())
        return false;
    event.ignore();
    if (!std::exchange(m_putOff, true))
        GuiWaits::RunAfterWaits(
            [this, target = QPointer<QWidget>(&window)]
            {
                if (!target)
                    return; // and this with it
                m_putOff = false;
                target->close();
            });
    return true;
}
} // namespace zyn
