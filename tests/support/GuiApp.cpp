#include "support/GuiApp.h"

#include <QApplication>

#include <memory>

namespace zyn::test
{
namespace
{
int g_argc = 1;
char g_name[] = "zyn_tests";
char* g_argv[] = {g_name, nullptr};
std::unique_ptr<QApplication> g_app;
} // namespace

QApplication& GuiApp()
{
    if (!g_app)
        g_app = std::make_unique<QApplication>(g_argc, g_argv);
    return *g_app;
}

void DestroyGuiApp()
{
    g_app.reset();
}
} // namespace zyn::test
