// One operation shows each notice once; questions are always asked.
#include "platform/MessageBoxService.h"
#include "platform/NoticeOnceScope.h"
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace zyn;
using zyn::test::ScriptedMessageBox;

std::vector<std::string> Texts(const ScriptedMessageBox& boxes)
{
    std::vector<std::string> texts;
    for (const auto& shown : boxes.shown())
        texts.push_back(shown.text.str());
    return texts;
}

TEST(NoticeOnceScopeTest, ARepeatedNoticeShowsOnceAndQuestionsAreAskedEachTime)
{
    ScriptedMessageBox boxes{IDOK, IDYES, IDNO, IDOK, IDOK, IDOK};
    {
        NoticeOnceScope once;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(AfxMessageBox("ERROR: library not found", MB_OK | MB_ICONERROR), IDOK);
        EXPECT_EQ(AfxMessageBox("Go on?", MB_YESNO), IDYES);
        EXPECT_EQ(AfxMessageBox("Go on?", MB_YESNO), IDNO) << "asked again, answered anew";
        // Another text, or the same text with another icon, is another notice.
        AfxMessageBox("ERROR: device not found", MB_OK | MB_ICONERROR);
        AfxMessageBox("ERROR: library not found", MB_OK | MB_ICONWARNING);
    }
    EXPECT_EQ(Texts(boxes), (std::vector<std::string>{"ERROR: library not found", "Go on?", "Go on?",
                                                      "ERROR: device not found", "ERROR: library not found"}));
    // The next operation shows it again.
    AfxMessageBox("ERROR: library not found", MB_OK | MB_ICONERROR);
    EXPECT_EQ(boxes.shown().size(), 6u);
    EXPECT_EQ(boxes.remaining(), 0u);
}
} // namespace

namespace
{
// A text pointing to a window asks the service whether it shows any: in
// front of the batch service of a run without a display, it shows none.
TEST(NoticeOnceScopeTest, ShowsWindowsOnlyWhereTheServiceBehindItDoes)
{
    zyn::BatchMessageBoxService headless;
    const zyn::MessageBoxServiceOverride noWindows(headless);
    const zyn::NoticeOnceScope once;
    EXPECT_FALSE(zyn::GetMessageBoxService().ShowsWindows());
}
} // namespace
