#include "links/core/I2CTester.h"

#include "links/LinkTestSupport.h"
#include "support/GuiApp.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using zyn::test::ByteVector;

namespace
{
class TesterTest : public testing::Test
{
protected:
    // A tester reading `script` (written to a temporary .i2c file).
    std::unique_ptr<I2CTester> Make(const std::string& script)
    {
        log.buffer.raw.clear();
        m_path = (m_dir / "run.i2c").string();
        std::ofstream(m_path) << script;
        I2CTester::ChooserOverride chooser([this] { return CString(m_path.c_str()); });
        auto tester = std::make_unique<I2CTester>(&log.stream);
        EXPECT_EQ(log.buffer.Lines(), std::vector<std::string>{"I2C Interface created, script: " + m_path});
        log.buffer.raw.clear();
        return tester;
    }
    std::vector<std::string> Lines() const { return log.buffer.Lines(); }
    static bool StartsEnds(const std::string& line, const std::string& start, const std::string& end)
    {
        return line.rfind(start, 0) == 0 && line.size() >= start.size() + end.size() &&
               line.compare(line.size() - end.size(), end.size(), end) == 0;
    }

    zyn::test::TempDir m_dir;
    std::string m_path;
    zyn::test::RecordedLog log;
    zyn::test::FakeClock clock;
};
} // namespace

TEST_F(TesterTest, CommentIsCopiedAndReadByteAnswersFromTheScript)
{
    auto tester = Make(";start\nReadByte 36 7f\n");
    EXPECT_EQ(tester->ReadByte(0x36), 0x7F);
    EXPECT_EQ(Lines(), (std::vector<std::string>{";start", "ReadByte(36) = 7f"}));
    EXPECT_EQ(log.buffer.raw.find("<E>"), std::string::npos);
}

TEST_F(TesterTest, ReadByteAtAnotherAddressIsAnErrorAndAnswersZero)
{
    auto tester = Make(";start\nReadByte 36 7f\n");
    EXPECT_EQ(tester->ReadByte(0x38), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{";start", "ReadByte(38) = 0 >>-> Error: found ReadByte(36)"}));
    EXPECT_EQ(log.buffer.RawLines()[1], "ReadByte(38)<E> = 0 >>-> Error: found ReadByte(36)");
}

TEST_F(TesterTest, ReadStrMatchFillsTheBufferAndLogsTheBytes)
{
    auto tester = Make("ReadStr 37 0 2 aa 55\n");
    std::uint8_t buf[2] = {};
    EXPECT_EQ(tester->ReadStr(0x37, buf, 2), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 2), ByteVector({0xAA, 0x55}));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_TRUE(StartsEnds(Lines()[0], "ReadStr(37, ", ", 2) = 0 {aa 55}")) << Lines()[0];
}

TEST_F(TesterTest, ReadStrOfAnotherCountIsAnErrorAndLeavesTheBuffer)
{
    auto tester = Make("ReadStr 37 0 2 aa 55\n");
    std::uint8_t buf[3] = {1, 2, 3};
    EXPECT_EQ(tester->ReadStr(0x37, buf, 3), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 3), ByteVector({1, 2, 3}));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_TRUE(StartsEnds(Lines()[0], "ReadStr(37, ", ", 3) = 0 >>--> Error: found ReadStr(37, , 2)")) << Lines()[0];
    EXPECT_NE(log.buffer.raw.find("<E> = 0 >>--> Error"), std::string::npos);
}

TEST_F(TesterTest, ScriptWordsAndNumbers)
{
    struct Case
    {
        const char* script;
        int expected;
    };
    const Case cases[] = {
        {"ReadByte 0x36 0x7F\n", 0x7F},          // prefixed, upper-case digits
        {"ReadByte 36 7f trailing words\n", 0x7F}, // the rest of the line is ignored
        {"readbyte 36 7f\n", 0},                 // the word is compared exactly
        {"ReadStr 36 7f\n", 0},                  // another operation
        {"", 0},                                 // script exhausted
        {"\n\nReadByte 36 11\n", 0x11},          // blank lines carry no read
    };
    for (const Case& c : cases)
    {
        auto tester = Make(c.script);
        EXPECT_EQ(tester->ReadByte(0x36), c.expected) << c.script;
    }
    auto tester = Make("readbyte 36 7f\n");
    tester->ReadByte(0x36);
    EXPECT_EQ(Lines(), std::vector<std::string>{"ReadByte(36) = 0 >>-> Error: found readbyte(36)"});
}

TEST_F(TesterTest, OneMismatchDoesNotStopTheRun)
{
    auto tester = Make("ReadByte 36 01\n; between\nReadStr 37 5 1 ff\nReadByte 36 03\n");
    EXPECT_EQ(tester->ReadByte(0x40), 0);
    std::uint8_t buf[1] = {};
    EXPECT_EQ(tester->ReadStr(0x37, buf, 1), 5) << "the script's status is returned";
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(tester->ReadByte(0x36), 3);
    EXPECT_EQ(tester->ReadByte(0x36), 0) << "exhausted";
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "; between");
    EXPECT_EQ(lines[4], "ReadByte(36) = 0 >>-> Error: found (0)");
}

TEST_F(TesterTest, CommentsAfterBlankLinesGoOnTheirOwnLineBeforeTheCall)
{
    auto tester = Make("ReadByte 36 01\n\n;second\n  \n;third\nReadByte 36 02\n\n");
    EXPECT_EQ(tester->ReadByte(0x36), 1);
    EXPECT_EQ(tester->ReadByte(0x36), 2);
    EXPECT_EQ(tester->ReadByte(0x36), 0) << "only blank lines left";
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ReadByte(36) = 1", ";second", ";third", "ReadByte(36) = 2",
                                                 "ReadByte(36) = 0 >>-> Error: found (0)"}));
}

TEST_F(TesterTest, WritesAreLoggedAndSucceedWithTheBusPause)
{
    auto tester = Make("");
    const std::vector<std::uint8_t> block(160, 0xAB);
    EXPECT_EQ(tester->SendData(block.data(), 0x36, 0x1A, 160), 0);
    EXPECT_EQ(clock.SleptMs(), 10u);
    EXPECT_EQ(tester->SendData(block.data(), 0x36, 0x1A, 15), 0);
    EXPECT_EQ(clock.SleptMs(), 10u) << "15 bytes pause 0 ms";

    log.buffer.raw.clear();
    const auto data = ByteVector({0x01, 0xfe});
    EXPECT_EQ(tester->Send(data.data(), 0x36, 0x100, 2), 0);
    EXPECT_EQ(tester->SendByteToAddr(0x36, 0x1a, 0x0f), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Send({01 fe}, 36, 100, 2)", "SendByteToAddr(36, 1a, f)"}));
}

TEST_F(TesterTest, DownloadReportsSuccess)
{
    auto tester = Make("");
    const std::vector<std::uint8_t> block(256, 0);
    EXPECT_EQ(tester->SendDataDownload(block.data(), 0x36, 0, 256), 0);
    EXPECT_EQ(clock.SleptMs(), 16u);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].rfind("SendData({00 00", 0), 0u);
    EXPECT_TRUE(StartsEnds(Lines()[0], "SendData(", "}, 36, 0, 100)"));
}

TEST_F(TesterTest, ResetAndPortChanges)
{
    auto tester = Make("");
    tester->Reset();
    tester->SetPort(12);
    tester->SendByteToAddr(0x36, 0, 1);
    tester->SetPort(13);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Bus reset", "Port changing from 0 to 12", "SendByteToAddr(36, 0, 1)",
                                                 "Port changing from c to d"}));
    EXPECT_EQ(log.buffer.RawLines()[0], "<B>Bus reset</B>");
    EXPECT_EQ(tester->TypeID(), 6);
    EXPECT_EQ(tester->GetDescription(), CString("I2C Tester Interface"));
}

TEST_F(TesterTest, SendReadOfTheBaseNeedsAReadStrLineAtTheReadAddress)
{
    auto tester = Make("ReadStr 37 0 2 01 02\n");
    std::uint8_t buf[2] = {};
    EXPECT_EQ(tester->SendRead(0x37, 0x10, nullptr, 0, buf, 2), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 2), ByteVector({1, 2}));
    EXPECT_EQ(clock.SleptMs(), 10u);
    EXPECT_EQ(Lines()[0], "SendData({}, 36, 10, 0)");
}

TEST_F(TesterTest, CancelledChoiceLeavesAWorkingTester)
{
    I2CTester::ChooserOverride cancel([] { return CString(); });
    I2CTester tester(&log.stream);
    EXPECT_TRUE(tester.ScriptPath().IsEmpty());
    const auto data = ByteVector({1});
    EXPECT_EQ(tester.SendData(data.data(), 0x36, 0, 1), 0);
    std::uint8_t buf[1] = {9};
    EXPECT_EQ(tester.ReadStr(0x37, buf, 1), 0);
    EXPECT_EQ(buf[0], 9);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "I2C Interface created, script: ");
    EXPECT_TRUE(StartsEnds(lines[2], "ReadStr(37, ", ", 1) = 0 >>--> Error: found (0, , 0)")) << lines[2];
}

TEST(TesterChooser, HeadlessDefaultNeverAsks)
{
    // A widget application on the offscreen platform has no one to ask: the
    // default chooser cancels at once instead of waiting on a dialog.
    zyn::test::GuiApp();
    EXPECT_TRUE(I2CTester::ChooseScript().IsEmpty());
}
