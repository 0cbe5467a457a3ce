/*
 * Gives out message numbers by name, posts numbered messages through Qt's event queue and lets
 * handlers see them before their target does. The name registry is shared by all threads and
 * guarded by its mutex. The handler map has no lock, so it must be used on the GUI thread, where
 * the application's event filter runs.
 */
#include "platform/gui/RegisteredMessages.h"

#include <QCoreApplication>

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace zyn
{
namespace
{
// Both containers hold the same numbers and change together under the mutex; the set answers a
// lookup by number without a walk over the names.
struct Registry
{
    std::mutex mutex;
    std::unordered_map<std::string, std::uint32_t> byName;
    std::set<std::uint32_t> numbers;
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace

std::uint32_t RegisterWindowMessage(const char* name)
{
    // A null or empty name also yields 0, which is never stored, so posting with it is refused.
    if (!name || !*name)
        return 0;
    Registry& r = GetRegistry();
    // Held from the lookup to the insert, so two threads registering one new name at once get the
    // same number.
    const std::lock_guard lock(r.mutex);
    if (const auto it = r.byName.find(name); it != r.byName.end())
        return it->second;
    const int type = QEvent::registerEventType();
    if (type < 0)
        return 0;
    const auto number = static_cast<std::uint32_t>(type);
    r.byName.emplace(name, number);
    r.numbers.insert(number);
    return number;
}

bool IsRegisteredMessage(std::uint32_t message)
{
    Registry& r = GetRegistry();
    const std::lock_guard lock(r.mutex);
    return r.numbers.count(message) != 0;
}

RegisteredMessageEvent::RegisteredMessageEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam)
{
}

bool PostRegisteredMessage(QObject* target, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Keeps a built-in event type from being posted as a message: 12, for example, is
    // QEvent::Paint.
    if (!IsRegisteredMessage(message))
        return false;
    QObject* receiver = target ? target : QCoreApplication::instance();
    if (!receiver)
        return false;
    // postEvent is thread-safe and keeps the order of events posted to one
    // receiver; the queue owns the event.
    QCoreApplication::postEvent(receiver, new RegisteredMessageEvent(message, wParam, lParam));
    // True means queued, not yet handled.
    return true;
}

PreTranslateMap::PreTranslateMap(QObject* parent) : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

PreTranslateMap::~PreTranslateMap()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void PreTranslateMap::Register(std::uint32_t message, Handler handler)
{
    // Erased first because emplace would keep an existing handler.
    m_handlers.erase(message);
    if (handler)
        m_handlers.emplace(message, std::move(handler));
}

bool PreTranslateMap::eventFilter(QObject* watched, QEvent* event)
{
    const auto message = static_cast<std::uint32_t>(event->type());
    if (event->type() >= QEvent::User && !m_handlers.empty())
    {
        const auto it = m_handlers.find(message);
        // A number match is not enough: an event of another class may carry the same type, and it
        // goes on to its target.
        if (it != m_handlers.end())
            if (auto* registered = dynamic_cast<RegisteredMessageEvent*>(event))
            {
                // Copy: the handler may replace or remove itself.
                const Handler handler = it->second;
                return handler(*registered, watched);
            }
    }
    return QObject::eventFilter(watched, event);
}
} // namespace zyn
