#include "support/GuiApplication.h"

#include "platform/gui/Application.h"
#include "support/GuiApp.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace zyn::test
{
Application& EnsureApplication()
{
    return static_cast<Application&>(GuiApp());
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
