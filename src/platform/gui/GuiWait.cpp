#include "platform/gui/GuiWait.h"

#include "platform/gui/Application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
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

QWidget* ActiveModalWindow()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeModalWidget()
                                                                     : nullptr;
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

GuiWaits::~GuiWaits()
{
    // Without an application loop that ended (a start that never ran one)
    // nothing ran them, and the objects they reach are gone by now.
    if (!m_putOff.empty())
        std::fprintf(stderr,
                     "zynplen: %zu action(s) put off during a wait were not done: the program ended first.\n",
                     m_putOff.size());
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
    registry.WatchTheApplicationsEnd();
    if (registry.m_waits.empty())
        registry.PostNextPutOff();
}

void GuiWaits::Enter(const GuiWaitScope& scope)
{
    Q_ASSERT(OnGuiThread());
    if (m_waits.empty())
    {
        const int level = QThread::currentThread()->loopLevel();
        if (m_putOff.empty())
        {
            m_loopLevel = level;
            m_modalAtStart = ActiveModalWindow();
        }
        else
        {
            // Still put off from an earlier wait, whose code may be below
            // this one.
            m_loopLevel = std::min(m_loopLevel, level);
        }
    }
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

bool GuiWaits::IsBackInTheWaitsLoop() const
{
    if (m_loopLevel > 0)
        return QThread::currentThread()->loopLevel() <= m_loopLevel;
    // No event loop ran when the wait began (start-up, code called before the
    // application's loop): a loop that runs now was begun after the waiting
    // code returned, unless it is a box that code raised after its wait.
    const QWidget* modal = ActiveModalWindow();
    return modal == nullptr || modal == m_modalAtStart;
}

void GuiWaits::WatchForTheReturn()
{
    if (m_returnWatch)
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr)
        return;
    // Called between events, when the loop running has nothing left to do:
    // while a box of the waiting code is up that is the box's loop, which
    // is left asleep; once it has returned, the post below runs the action.
    m_returnWatch = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                            [this]
                            {
                                if (!m_waits.empty())
                                {
                                    StopWatching(); // that wait's end posts again
                                    return;
                                }
                                if (!IsBackInTheWaitsLoop())
                                    return;
                                StopWatching();
                                PostNextPutOff();
                            });
}

void GuiWaits::StopWatching()
{
    disconnect(m_returnWatch);
    m_returnWatch = {};
}

void GuiWaits::WatchTheApplicationsEnd()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || m_endWatched == app)
        return;
    m_endWatched = app;
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { RunWhatIsLeftAtTheEnd(); });
}

void GuiWaits::RunWhatIsLeftAtTheEnd()
{
    // The application's loop has returned, so has every code that waited in
    // it; no loop will turn again to run what is still put off (a close
    // asked for during the last wait, the quit right behind it).
    StopWatching();
    while (!m_putOff.empty())
    {
        if (!m_waits.empty())
        {
            std::fprintf(stderr, "zynplen: %zu action(s) put off during the wait for %s were not done.\n",
                         m_putOff.size(), qUtf8Printable(What()));
            m_putOff.clear();
            return;
        }
        std::function<void()> action = std::move(m_putOff.front());
        m_putOff.pop_front();
        try
        {
            action();
        }
        catch (...)
        {
            Application::ReportCurrentException("an action put off during a wait");
        }
    }
}

void GuiWaits::RunNextPutOff()
{
    // A wait started since the post: its end posts again.
    if (!m_waits.empty() || m_putOff.empty())
        return;
    if (!IsBackInTheWaitsLoop())
    {
        WatchForTheReturn();
        return;
    }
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
    emit GuiWaits::Instance().CloseKept(&window);
    return true;
}
} // namespace zyn
