// What the status bar says while settings wait to be saved: the store tells
// on its worker thread, the bar shows it on the GUI thread as the text it
// rests on, the all-clear never takes away another message, and a text told
// after every change landed is not shown.
#include "app/shell/SettingsSaveStatus.h"
#include "app/shell/waits/WaitTexts.h"
#include "support/GuiApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace
{
const QString kIdle = QStringLiteral("Ready");
const QString kWaiting = QStringLiteral("Settings are not saved yet");

// A message pane and its texts, there or not yet, and whether the store
// still has changes to save.
struct Pane
{
    QString text;
    std::optional<zyn::WaitTexts> texts;
    bool pending = true;

    void Show()
    {
        texts.emplace(zyn::WaitTexts::Line{[this] { return text; }, [this](const QString& shown) { text = shown; }},
                      kIdle);
        text = kIdle;
    }
    std::unique_ptr<SettingsSaveStatus> Status()
    {
        return std::make_unique<SettingsSaveStatus>(
            [this](const QString& standing)
            {
                if (texts)
                    texts->SetStanding(standing);
                return texts.has_value();
            },
            [this] { return pending; });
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
        {"the bar is there", true, nullptr, "Ready"},
        {"the text comes before the bar (start-up)", false, nullptr, "Ready"},
        {"another message came since", true, "Log file reset", "Log file reset"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pane pane;
        if (c.barFirst)
            pane.Show();
        const auto status = pane.Status();
        std::thread worker([&status] { status->Heard("Settings are not saved yet"); });
        worker.join();
        zyn::test::DeliverPendingEvents();
        if (!c.barFirst)
        {
            EXPECT_TRUE(pane.text.isEmpty());
            pane.Show();
            status->BarShown();
        }
        EXPECT_EQ(pane.text, kWaiting);
        if (c.otherMessage)
            pane.text = QString::fromLatin1(c.otherMessage);
        pane.pending = false;
        std::thread([&status] { status->Heard({}); }).join();
        zyn::test::DeliverPendingEvents();
        EXPECT_EQ(pane.text, QString::fromLatin1(c.afterAllClear));
        EXPECT_EQ(pane.texts->RestingText(), kIdle);
    }
}

// A write on the GUI thread finds its save put off and tells so once it has
// let the store go; in between the worker landed every change and told its
// all-clear first. The late text is not shown: nothing is unsaved.
TEST(SettingsSaveStatus, ATextToldAfterEveryChangeLandedIsNotShown)
{
    zyn::test::EnsureApplication();
    Pane pane;
    pane.Show();
    const auto status = pane.Status();
    pane.pending = false;
    std::thread([&status] { status->Heard({}); }).join();
    status->Heard("Settings are not saved yet");
    zyn::test::DeliverPendingEvents();
    EXPECT_EQ(pane.text, kIdle);
    EXPECT_EQ(pane.texts->RestingText(), kIdle);

    // The next save put off is told again.
    pane.pending = true;
    status->Heard("Settings are not saved yet");
    zyn::test::DeliverPendingEvents();
    EXPECT_EQ(pane.text, kWaiting);
}

TEST(SettingsSaveStatus, ATextStillOnItsWayWhenTheStatusGoesIsDropped)
{
    zyn::test::EnsureApplication();
    Pane pane;
    pane.Show();
    auto status = pane.Status();
    status->Heard("Settings are not saved yet");
    status.reset();
    zyn::test::DeliverPendingEvents();
    EXPECT_EQ(pane.text, kIdle);
}
} // namespace
