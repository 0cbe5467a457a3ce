#include "support/GuiApp.h"
#include "support/GuiApplication.h"
#include "support/PrivateTerminals.h"
#include "support/RunFolders.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <memory>

namespace
{
// Every test program runs as one process as well as one test at a time: a
// test that leaves a quit pending would make the event loops of every later
// test return at once. The test that left it fails here, by name.
class PendingQuitCheck : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo&) override
    {
        if (zyn::test::TakePendingQuit())
            ADD_FAILURE() << "this test left a quit pending (QCoreApplication::exit() while no main loop "
                             "ran): cancel its guard timers or quit a local event loop instead";
    }
};
} // namespace

// One main for every area's test executable. GUI tests create their
// application object through GuiApp().
int main(int argc, char** argv)
{
    // First, while the process has one thread: the serial tests' terminals
    // must be out of reach of every other program on the machine.
    if (const std::string why = zyn::test::UsePrivatePseudoTerminals(); !why.empty())
        std::fprintf(stderr, "note: pseudo-terminals shared with other programs (%s)\n", why.c_str());
    // Before anything is made: a run leaves nothing behind.
    const zyn::test::RunFolders runFolders(zyn::test::RunFolders::StartedAgain(argc, argv));
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<PendingQuitCheck>().release()); // gtest owns it
    int result = 0;
    {
        // No test may wait for a click: a message box that no test scripted
        // fails the test that raised it.
        zyn::test::ScriptedMessageBox unexpectedBoxes;
        // No test may touch the user's real settings, even one that forgot its
        // own TempProfile.
        zyn::test::TempProfile isolatedSettings;
        result = RUN_ALL_TESTS();
    }
    zyn::test::DestroyGuiApp();
    return result;
}
