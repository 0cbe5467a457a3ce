// What the status bar says while settings wait to be saved: the store tells
// on its worker thread, the bar shows it on the GUI thread, and the
// all-clear never takes away another message.
#include "app/shell/SettingsSaveStatus.h"
#include "support/GuiApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{
// A message pane, there or not yet.
struct Pane
{
    bool there = false;
    QString text;
    std::unique_ptr<SettingsSaveStatus> Status()
    {
        return std::make_unique<SettingsSaveStatus>(
            [this](const QString& shown)
            {
                if (there)
                    text = shown;
                return there;
            },
            [this] { return text; });
    }
};

TEST(SettingsSaveStatus, ATextFromTheWorkerReachesTheBarAndItsAllClearTakesOnlyItsOwnTextAway)
{
    zyn::test::EnsureApplication();
    const struct
    {
        const char* name;
        bool barFirst;             // the bar is there before the text comes
        const char* otherMessage;  // put in the pane after the text; null: none
        const char* afterAllClear; // what the pane shows once every change landed
    } cases[] = {
        {"the bar is there", true, nullptr, ""},
        {"the text comes before the bar (start-up)", false, nullptr, ""},
        {"another message came since", true, "Ready", "Ready"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pane pane;
        pane.there = c.barFirst;
        const auto status = pane.Status();
        std::thread worker([&status] { status->Heard("Settings are not saved yet"); });
        worker.join();
        zyn::test::DeliverPendingEvents();
        if (!c.barFirst)
        {
            EXPECT_TRUE(pane.text.isEmpty());
            pane.there = true;
            status->BarShown();
        }
        EXPECT_EQ(pane.text, QStringLiteral("Settings are not saved yet"));
        if (c.otherMessage)
            pane.text = QString::fromLatin1(c.otherMessage);
        std::thread([&status] { status->Heard({}); }).join();
        zyn::test::DeliverPendingEvents();
        EXPECT_EQ(pane.text, QString::fromLatin1(c.afterAllClear));
    }
}

TEST(SettingsSaveStatus, ATextStillOnItsWayWhenTheStatusGoesIsDropped)
{
    zyn::test::EnsureApplication();
    Pane pane;
    pane.there = true;
    auto status = pane.Status();
    status->Heard("Settings are not saved yet");
    status.reset();
    zyn::test::DeliverPendingEvents();
    EXPECT_TRUE(pane.text.isEmpty());
}
} // namespace
