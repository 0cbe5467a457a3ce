#include "app/shell/HeadlessRun.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace zyn::headless
{
namespace
{
// Qt takes a plain function as its message handler; the one it replaced is
// kept for every message this one passes on.
std::atomic<QtMessageHandler> g_previousHandler{nullptr};

void QuietMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (IsPlatformCapabilityWarning(type, message))
        return;
    if (const QtMessageHandler previous = g_previousHandler.load())
    {
        previous(type, context, message);
        return;
    }
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}
} // namespace

bool ShowsNoWindow(const QString& platformName)
{
    return platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal");
}

bool IsHeadless(const QString& platformName, const char* keepWindows)
{
    const bool keep = keepWindows && *keepWindows && std::strcmp(keepWindows, "0") != 0;
    return ShowsNoWindow(platformName) && !keep;
}

bool IsPlatformCapabilityWarning(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support "));
}

void QuietPlatformWarnings()
{
    const QtMessageHandler previous = qInstallMessageHandler(&QuietMessageHandler);
    // Installed twice, the handler would pass messages on to itself.
    if (previous != &QuietMessageHandler)
        g_previousHandler.store(previous);
}
} // namespace zyn::headless
