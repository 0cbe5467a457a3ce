#include "support/GuiApp.h"

#include "platform/gui/Application.h"

#include <cstdlib>

#include <memory>

namespace zyn::test
{
namespace
{
int g_argc = 1;
char g_name[] = "zyn_tests";
char* g_argv[] = {g_name, nullptr};
std::unique_ptr<Application> g_app;
} // namespace

QApplication& GuiApp()
{
    if (!g_app)
    {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The suite's own application class, so tests see the same exception
        // containment as the program.
        g_app = std::make_unique<Application>(g_argc, g_argv);
    }
    return *g_app;
}

void DestroyGuiApp()
{
    g_app.reset();
}
} // namespace zyn::test
