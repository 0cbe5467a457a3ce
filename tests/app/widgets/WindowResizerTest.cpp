/*
 * Checks that controls in a resized window move or stretch by their anchors, and that the outer
 * window size survives in the profile. The fixture builds a 300x200 window with four buttons and
 * keeps their starting rectangles. Each test attaches a resizer at that size, resizes the window
 * and compares the buttons with those rectangles shifted by the change in size.
 */
#include "app/widgets/WindowResizer.h"

#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"
#include "support/GuiApp.h"
#include "support/TempProfile.h"

#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr int F = WindowResizer::kFollows;
constexpr int X = WindowResizer::kFixed;
// The flags after the id stand for the top, bottom, left and right edge. At 400x260, 100 wider and
// 60 taller, control 11 keeps its top left corner and grows from 200x100 to 300x160.
const WindowResizer::Anchor kTable[] = {
    {10, X, X, X, X}, // stays put
    {11, X, F, X, F}, // grows both ways
    {12, F, F, F, F}, // bottom-right corner
    {13, X, X, F, F}, // slides right
    {99, F, F, F, F}, // no such control
};

class WindowResizerTest : public ::testing::Test
{
protected:
    WindowResizerTest()
    {
        // Must precede the first widget: Qt aborts when a QWidget is built without an application
        // object.
        zyn::test::GuiApp();
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        const QRect places[] = {{5, 5, 50, 20}, {5, 30, 200, 100}, {220, 170, 70, 24}, {230, 5, 60, 20}};
        for (int i = 0; i < 4; ++i)
        {
            auto* control = new QPushButton(window.get());
            zyn::SetControlId(*control, 10 + i);
            control->setGeometry(places[i]);
            start[i] = places[i];
        }
        // Qt delivers resize events at once only to a visible widget; a hidden one gets them when
        // it is shown, too late for the checks.
        window->show();
    }
    QRect At(int id) { return zyn::FindControl(*window, id)->geometry(); }

    zyn::test::TempProfile profile;
    std::unique_ptr<QWidget> window;
    QRect start[4];
};

TEST_F(WindowResizerTest, EdgesFollowTheirAnchorsAndAShrinkThenGrowReturnsExactly)
{
    WindowResizer resizer;
    resizer.Attach(window.get(), kTable, static_cast<int>(std::size(kTable)));
    window->resize(400, 260);
    EXPECT_EQ(At(10), start[0]);
    EXPECT_EQ(At(11), QRect(5, 30, 300, 160));
    EXPECT_EQ(At(12), start[2].translated(100, 60));
    EXPECT_EQ(At(13), start[3].translated(100, 0));

    // Far smaller than the controls allow, then back: every step is relative.
    window->resize(120, 90);
    // At 120x90 control 11 would be 100 - 110 = -10 high, which a widget cannot be. Growing from a
    // height clamped to 0 would give 110 instead of 100.
    window->resize(300, 200);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(At(10 + i), start[i]) << 10 + i;
    // No size key: nothing stored.
    EXPECT_TRUE(profile.profile().GetKeys("Settings").empty());
}

TEST_F(WindowResizerTest, TheOwnerCanHandleSizingItself)
{
    WindowResizer resizer(true);
    resizer.Attach(window.get(), kTable, static_cast<int>(std::size(kTable)));
    window->resize(400, 260);
    EXPECT_EQ(At(12), start[2]);
    // The window already has this size, so the shift of 100 and 60 has to come from the size at
    // Attach.
    resizer.OnSize(400, 260);
    EXPECT_EQ(At(12), start[2].translated(100, 60));
}

TEST_F(WindowResizerTest, StoredSizeIsRestoredUnlessItDoesNotParse)
{
    const struct
    {
        const char* stored;
        bool restored;
    } cases[] = {
        {"360x240", true}, {"360", false}, {"x240", false}, {"abc", false}, {"0x0", false}, {"", false},
    };
    for (const auto& c : cases)
    {
        // Attach must start from the size the rectangles in start belong to; the restored case
        // leaves the window at 320x210.
        window->resize(300, 200);
        profile.profile().WriteProfileString("Settings", "SomeDlg", c.stored);
        WindowResizer resizer;
        resizer.Attach(window.get(), kTable, static_cast<int>(std::size(kTable)), "SomeDlg");
        // The stored size is the outer one.
        if (c.restored)
            EXPECT_EQ(window->frameGeometry().size(), QSize(360, 240)) << c.stored;
        else
            EXPECT_EQ(window->size(), QSize(300, 200)) << c.stored;
        // The controls follow a restored size at once.
        EXPECT_EQ(At(12), start[2].translated(window->width() - 300, window->height() - 200)) << c.stored;
        if (c.restored)
        {
            // Resizing stores the outer size again.
            window->resize(320, 210);
            const QSize outer = window->frameGeometry().size();
            EXPECT_EQ(profile.profile().GetProfileString("Settings", "SomeDlg", ""),
                      CString::Formatted("%dx%d", outer.width(), outer.height()));
        }
        // Stops this resizer from seeing further resizes, then puts the buttons back by hand, as
        // the next Attach takes them where they are.
        window->removeEventFilter(&resizer);
        for (int i = 0; i < 4; ++i)
            zyn::FindControl(*window, 10 + i)->setGeometry(start[i]);
    }
}
} // namespace
