#include "support/GuiApp.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <gmock/gmock.h>

// One main for every area's test executable. GUI tests create their
// application object through GuiApp().
int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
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
