#include "app/SpineFixture.h"
#include "app/shell/XmlSupportCheck.h"
#include "platform/MessageBoxService.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

namespace
{
using spine_test::SpineTest;

TEST(XmlSupportCheck, AWorkingLibraryPassesSilently)
{
    zyn::test::ScriptedMessageBox boxes;
    EXPECT_TRUE(CheckXmlSupport());
    EXPECT_TRUE(boxes.shown().empty());
}

// Each check failing, and both: one box naming the library, then start-up
// ends with exit code 12 before any main window exists.
TEST_F(SpineTest, AFailingXmlCheckEndsStartupWithCode12AndNoMainWindow)
{
    const XmlCheckFaults cases[] = {{true, false}, {false, true}, {true, true}};
    for (const XmlCheckFaults& faults : cases)
    {
        SCOPED_TRACE(testing::Message() << "document " << faults.document << ", writer " << faults.writer);
        journal.lines.clear();
        CProjMgrApp::Hooks saved = hooks;
        hooks.checkXml = [faults] { return CheckXmlSupport(faults); };
        zyn::test::ScriptedMessageBox boxes{zyn::IDOK};
        Make();
        hooks = saved;

        EXPECT_EQ(app->RunApplication(), CProjMgrApp::kExitXmlMissing);
        EXPECT_EQ(app->GetMainFrame(), nullptr);
        EXPECT_FALSE(journal.Has("frame.created"));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_NE(boxes.shown()[0].text.Find("libxml2"), -1);
        EXPECT_EQ(boxes.shown()[0].caption, "Error");
        EXPECT_EQ(boxes.shown()[0].type & zyn::MB_ICONMASK, zyn::MB_ICONERROR);
        app.reset();
    }
}
} // namespace
