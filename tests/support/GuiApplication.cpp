#include "support/GuiApplication.h"

#include "platform/gui/Application.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace zyn::test
{
namespace
{
// Destroys the application when the test run ends: Qt cannot tear it down
// from static destruction, after its own statics are gone.
class ApplicationEnvironment : public testing::Environment
{
public:
    std::unique_ptr<Application> app;
    void TearDown() override { app.reset(); }
};
} // namespace

Application& EnsureApplication()
{
    static int argc = 1;
    static char name[] = "zyn-tests";
    static char* argv[] = {name, nullptr};
    static ApplicationEnvironment* environment = [] {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto env = std::make_unique<ApplicationEnvironment>();
        env->app = std::make_unique<Application>(argc, argv);
        return static_cast<ApplicationEnvironment*>(testing::AddGlobalTestEnvironment(env.release())); // gtest owns it
    }();
    return *environment->app;
}

void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < timeoutMs)
    {
        // Wake at least every 10 ms to look at the condition again.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}
} // namespace zyn::test
