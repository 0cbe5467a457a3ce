// The manual I2C page: the checks of its three edits with their messages, and
// the bytes its Write and Read move over the tool's link.
#include "projector/ExecutorTestSupport.h"

#include "projector/tool/ProjControl_I2CPage.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QWidget>

namespace
{
using namespace zyn::test;
using Lines = std::vector<std::string>;

class ManualI2CPageTest : public testing::Test
{
protected:
    ManualI2CPageTest()
    {
        host.transport = &link;
        EXPECT_TRUE(page.CreatePage(&window));
    }

    // Types into an edit and leaves it, as the user does.
    void Type(QLineEdit* edit, const char* text)
    {
        edit->clear();
        edit->insert(QString::fromUtf8(text)); // not textEdited: that is the keyboard's
        emit edit->textEdited(edit->text());
        QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &left);
    }
    Lines Boxes() const
    {
        Lines texts;
        for (const auto& box : boxes.shown())
            texts.push_back(box.text.str());
        return texts;
    }
    void Fill(const char* address, const char* sub, const char* data, int count)
    {
        Type(page.GetAddressEdit(), address);
        Type(page.GetSubAddressEdit(), sub);
        Type(page.GetDataEdit(), data);
        page.GetBytesCombo()->setCurrentIndex(count);
    }

    struct Application
    {
        Application() { EnsureApplication(); }
    } application; // before any widget
    TestHost host;
    FakeI2C link;
    ScriptedMessageBox boxes;
    QWidget window;
    ProjControl_I2CPage page;
};

struct DataCase
{
    const char* typed;
    const char* shown; // the text after the check; null: left as typed
    const char* box;   // the message, or null
};

TEST_F(ManualI2CPageTest, DataIsCheckedIntoThreeWordsAndShownNormalised)
{
    const std::vector<DataCase> cases = {
        {"0x123456789ABC", "0x123456789ABC", nullptr},
        {"0x123456789abc", "0x123456789ABC", nullptr},
        {"0000", "0x0", nullptr},
        {"", "0x0", nullptr},
        {"   ff", "0xFF", nullptr},
        {"1234567890123", "0x1234567890123", nullptr},
        {"123456789012345678901234", "0x123456789012345678901234", nullptr},
        {"1234567890123456789012345", nullptr, nullptr}, // too long: stays invalid, silently
        {"12G4", nullptr, "Error: Data must be valid hex number, not \"12G4\""},
        {"12 34", nullptr, "Error: Data must be valid hex number, not \"12 34\""},
    };
    for (const DataCase& test : cases)
    {
        SCOPED_TRACE(test.typed);
        if (test.box)
            boxes.Answer(zyn::IDOK);
        const std::size_t before = boxes.shown().size();
        Type(page.GetDataEdit(), test.typed);
        EXPECT_EQ(page.GetDataEdit()->text().toStdString(), test.shown ? test.shown : test.typed);
        if (test.box)
        {
            ASSERT_EQ(boxes.shown().size(), before + 1);
            EXPECT_EQ(boxes.shown().back().text.str(), test.box);
        }
        else
        {
            EXPECT_EQ(boxes.shown().size(), before);
        }
    }
    Type(page.GetDataEdit(), "123456789012345678901234");
    EXPECT_EQ(page.GetDataWords(), (std::array<std::uint32_t, 3>{0x12345678, 0x90123456, 0x78901234}));
}

TEST_F(ManualI2CPageTest, AddressesMustBeHexBytes)
{
    boxes.Answer(zyn::IDOK);
    Type(page.GetAddressEdit(), "1FF");
    boxes.Answer(zyn::IDOK);
    Type(page.GetAddressEdit(), "zz");
    boxes.Answer(zyn::IDOK);
    Type(page.GetSubAddressEdit(), "100");
    Type(page.GetAddressEdit(), "36");
    Type(page.GetSubAddressEdit(), "0x0a");
    EXPECT_EQ(Boxes(), (Lines{"Error: Address not in valid range 0x00 - 0xFF",
                              "Error: Address must be valid hex number, not \"zz\"",
                              "Error: Sub-Address not in valid range 0x00 - 0xFF"}));
    EXPECT_EQ(page.GetAddressEdit()->text().toStdString(), "0x36");
    EXPECT_EQ(page.GetSubAddressEdit()->text().toStdString(), "0xA");
    EXPECT_EQ(page.GetAddress(), 0x36);
    EXPECT_EQ(page.GetSubAddress(), 0x0A);

    // Leaving an edit without typing checks nothing.
    const std::size_t shown = boxes.shown().size();
    page.GetAddressEdit()->setText(QStringLiteral("nonsense"));
    QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(page.GetAddressEdit(), &left);
    EXPECT_EQ(boxes.shown().size(), shown);
}

TEST_F(ManualI2CPageTest, WriteSendsTheLastBytesMostSignificantFirst)
{
    Fill("36", "10", "0x123456789ABC", 6);
    page.OnWrite();
    page.GetBytesCombo()->setCurrentIndex(0);
    page.OnWrite(); // the address and sub-address alone
    page.GetBytesCombo()->setCurrentIndex(12);
    page.OnWrite();
    EXPECT_EQ(link.calls, (Lines{"SendData 36 10 [12 34 56 78 9a bc]", "SendData 36 10 []",
                                 "SendData 36 10 [00 00 00 00 00 00 12 34 56 78 9a bc]"}));

    link.sendStatus = {-1};
    boxes.Answer(zyn::IDOK);
    page.OnWrite();
    EXPECT_EQ(Boxes(), (Lines{"Error: Data transmission did not complete."}));
}

TEST_F(ManualI2CPageTest, NothingIsSentUntilEveryEditIsValid)
{
    Fill("36", "10", "1234567890123456789012345", 2); // 25 digits stay invalid
    boxes.Answer(zyn::IDOK);
    page.OnWrite();
    Type(page.GetDataEdit(), "12");
    boxes.Answer(zyn::IDOK);
    Type(page.GetAddressEdit(), "zz");
    boxes.Answer(zyn::IDOK);
    page.OnWrite();
    boxes.Answer(zyn::IDOK);
    page.OnRead();
    EXPECT_EQ(Boxes(), (Lines{"Error: Data and Addresses must all be valid hex numbers",
                              "Error: Address must be valid hex number, not \"zz\"",
                              "Error: Data and Addresses must all be valid hex numbers",
                              "Error: Address must be valid hex number"}));
    EXPECT_TRUE(link.calls.empty());
}

TEST_F(ManualI2CPageTest, ReadFillsTheLastBytesAndShowsOneNumber)
{
    Fill("36", "10", "0", 2);
    link.replies = {{0, {0x12, 0x34}}};
    page.OnRead();
    EXPECT_EQ(link.calls, (Lines{"ReadStr 37 2"})) << "from the address plus one; no sub-address";
    EXPECT_EQ(page.GetDataEdit()->text().toStdString(), "0x1234");

    page.GetBytesCombo()->setCurrentIndex(9);
    link.replies = {{0, {0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x03}}};
    page.OnRead();
    EXPECT_EQ(page.GetDataEdit()->text().toStdString(), "0x10000000200000003");

    // A failed read leaves everything as it was and says nothing.
    link.replies = {{-1, {0xFF, 0xFF}}};
    page.OnRead();
    EXPECT_EQ(page.GetDataEdit()->text().toStdString(), "0x10000000200000003");
    EXPECT_TRUE(boxes.shown().empty());

    page.GetBytesCombo()->setCurrentIndex(0);
    page.OnRead();
    EXPECT_EQ(page.GetDataEdit()->text().toStdString(), "0x0");
}

TEST_F(ManualI2CPageTest, ThePageCommandsOfTheViewAreOffWhileItIsShown)
{
    for (std::uint32_t id : {10106u, 10107u, 42003u})
    {
        zyn::CmdUIState state(id);
        EXPECT_TRUE(page.OnCmdMsg(id, zyn::CmdMsg::UpdateUI, &state));
        EXPECT_FALSE(state.enabled) << id;
    }
}
} // namespace

namespace
{
// The help page says what the page shows.
TEST_F(ManualI2CPageTest, TheHelpPageNamesWhatThePageShows)
{
    ASSERT_NE(page.GetWindow(), nullptr);
    zyn::test::ExpectPageDescribes("i2c-command.html", {page.GetWindow()});
}
} // namespace
