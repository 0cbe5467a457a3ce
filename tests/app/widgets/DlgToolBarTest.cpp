#include "app/widgets/DlgToolBar.h"

#include "platform/gui/AppObject.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/View.h"
#include "support/GuiApplication.h"

#include <QAction>

#include <gtest/gtest.h>

// A toolbar inside a view is updated against the view, not the main frame.
TEST(DlgToolBar, UpdatesItsButtonsAgainstTheWindowItSitsIn)
{
    zyn::test::EnsureApplication();
    zyn::AppObject app;
    zyn::View view;
    view.OnCommand(50001, [] {});
    DlgToolBar bar(&view, &app);
    QAction* handled = zyn::MakeCommandAction(&bar, 50001, "Handled");
    QAction* unhandled = zyn::MakeCommandAction(&bar, 50002, "Unhandled");
    bar.addAction(handled);
    bar.addAction(unhandled);
    view.show();

    app.UpdateCommandUI(true);
    EXPECT_TRUE(handled->isEnabled());
    EXPECT_FALSE(unhandled->isEnabled());

    // A hidden toolbar is left as it is.
    bar.hide();
    view.OnCommand(50002, [] {});
    app.UpdateCommandUI(true);
    EXPECT_FALSE(unhandled->isEnabled());
}
