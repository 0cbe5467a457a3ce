#pragma once

#include "platform/gui/CommandTarget.h"
#include "platform/gui/IdleDriver.h"
#include "platform/gui/RegisteredMessages.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zyn
{
class CommandUISource;

// The application object: the command target at the end of every route, the
// owner of idle processing and of the pre-translation map. The shell's own
// application class derives from it. It works beside the QApplication (which
// must exist first), so tests can create and drop application objects freely.
class AppObject : public CommandTarget
{
public:
    AppObject();
    ~AppObject() override;

    // Idle processing. The base answers as the class library did: count 0
    // updates the command user interface of every registered source and asks
    // for more; from count 1 on it has nothing to do. Derived classes call it
    // first and do their own work from count 1 (log flush, tools).
    virtual bool OnIdle(long count);

    // Sources updated at idle count 0 (toolbars, status bars). Not owned; a
    // source must be removed before it is destroyed.
    void AddCommandUISource(CommandUISource& source);
    void RemoveCommandUISource(CommandUISource& source);
    void UpdateCommandUI(bool disableIfNoHandler = true);

    // Registered-message pre-translation: one handler per number, a later call
    // replaces, null removes.
    void RegisterPreTranslateHook(std::uint32_t message, PreTranslateMap::Handler handler);

    // Starts idle processing, runs the main event loop, stops idle processing;
    // answers the loop's exit code.
    int Run();

    IdleDriver& GetIdleDriver() { return *m_idle; }

private:
    std::unique_ptr<IdleDriver> m_idle;
    std::unique_ptr<PreTranslateMap> m_preTranslate;
    std::vector<CommandUISource*> m_sources;
};
} // namespace zyn
