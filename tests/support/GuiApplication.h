#pragma once

#include <functional>

namespace zyn
{
class Application;
}

namespace zyn::test
{
// The test executable's one application object (GuiApp()) as the suite's own
// application class. Call it at the start of every GUI test.
Application& EnsureApplication();

// Runs the GUI thread's event loop for `ms` milliseconds of real time.
void RunEventLoopFor(int ms);

// Runs the event loop until `done` answers true or `timeoutMs` passed;
// answers `done()` at the end. Never spins: it waits for events in between.
bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs = 5000);
} // namespace zyn::test
