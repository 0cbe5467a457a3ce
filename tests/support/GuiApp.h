#pragma once

class QApplication;

namespace zyn::test
{
// The widget application of a test executable (a zyn::Application), created on
// first use (on the offscreen platform unless QT_QPA_PLATFORM names another)
// and destroyed by the test main once every test has run: Qt cannot tear it
// down from a static destructor.
QApplication& GuiApp();

// Called by the test main after the last test.
void DestroyGuiApp();
} // namespace zyn::test
