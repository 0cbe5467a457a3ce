#pragma once

// The body of main for a benchmark program that needs widgets.
#include <QApplication>
#include <benchmark/benchmark.h>

namespace zyn::bench
{
// Runs the program's benchmarks under an application of its own, offscreen
// unless a platform is set. The application lives on main's stack: destroyed
// among the program's static objects it would outlive parts of the window
// system it needs.
inline int RunWithWidgets(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace zyn::bench
