#pragma once

#include <QEvent>

#include <cstdint>
#include <functional>
#include <map>

#include <QObject>

namespace zyn
{
// Registered messages: the way worker threads (device readers, watchers) reach
// code on the GUI thread. A name maps to a message number, the same number for
// the same name for the life of the process; a message is posted with two
// parameters to a target object, or to the application when there is none.
//
// Numbers come from Qt's event-type registry, so a message is a QEvent whose
// type is its number.
std::uint32_t RegisterWindowMessage(const char* name); // any thread; 0 when the numbers ran out

// Whether `message` is a number RegisterWindowMessage gave out.
bool IsRegisteredMessage(std::uint32_t message);

class RegisteredMessageEvent : public QEvent
{
public:
    RegisteredMessageEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    std::uint32_t message() const { return static_cast<std::uint32_t>(type()); }
    std::uintptr_t wParam() const { return m_wParam; }
    std::intptr_t lParam() const { return m_lParam; }

private:
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
};

// Posts from any thread. The target must live on the GUI thread and outlive the
// delivery (Qt drops events of a destroyed target); null posts to the
// application object. False when the number is not a registered message or
// there is no application.
bool PostRegisteredMessage(QObject* target, std::uint32_t message, std::uintptr_t wParam = 0,
                           std::intptr_t lParam = 0);

// The application's pre-translation map: message number to handler, consulted
// for every registered message on the GUI thread before the target sees it (in
// nested event loops too). One handler per number; registering again replaces
// it, a null handler removes it. A handler answers true when it consumed the
// message; otherwise the target gets it.
class PreTranslateMap : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<bool(const RegisteredMessageEvent& message, QObject* target)>;

    // Installs itself as an application event filter (GUI thread).
    explicit PreTranslateMap(QObject* parent = nullptr);
    ~PreTranslateMap() override;

    void Register(std::uint32_t message, Handler handler);
    bool Contains(std::uint32_t message) const { return m_handlers.count(message) != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::map<std::uint32_t, Handler> m_handlers;
};
} // namespace zyn
