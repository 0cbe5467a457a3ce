/*
 * Checks VulUsb against a fake vendor library whose register calls end in a simulated device's
 * memory. The link loads its library in the constructor, so the profile path, the control block
 * and any scripted message box must be ready before a VulUsb is created. Calls travel from the
 * link through the fake into VulRegisters, while errors and the library's own log lines come back
 * as text on the "Projector Control" channel, which the fixture captures. The log callback is tied
 * to the link's lifetime and hands lines from other threads over to the GUI thread.
 */
#include "links/adapters/VulUsb.h"
#include "sim/ProjectorModel.h"
#include "sim/vendor/FakeVulControl.h"

#include "FakeVendorLibrary.h"
#include "links/LinkTestSupport.h"
#include "support/GuiApp.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using zyn::test::ByteVector;
using zyn::test::ChannelLines;

namespace
{
// Parentheses matter: with braces the string would hold the two characters 60 and '=' instead of
// sixty equal signs.
const std::string kErrorRule(60, '=');

// The registers behind the library: 32-bit words, little-endian, in the
// register space of the simulated device at 0x36.
struct VulRegisters
{
    zyn::sim::ProjectorModel model;

    // All four bytes are stored, lowest first, so 0x030201 becomes 01 02 03 00 and a short value
    // clears the upper bytes of the register. The model has 16-bit addresses, so higher address
    // bits are dropped here.
    static void Write(void* context, std::uint32_t address, std::uint32_t value)
    {
        auto& regs = *static_cast<VulRegisters*>(context);
        for (int i = 0; i < 4; ++i)
            regs.model.Poke(0x36, static_cast<std::uint16_t>(address + static_cast<std::uint32_t>(i)),
                            static_cast<std::uint8_t>(value >> (8 * i)));
    }
    static std::uint32_t Read(void* context, std::uint32_t address)
    {
        auto& regs = *static_cast<VulRegisters*>(context);
        std::uint32_t value = 0;
        // Runs from the highest address down, because each step shifts the earlier bytes up. The
        // bytes 44 33 22 11 build up as 0x11, 0x1122, 0x112233 and finally 0x11223344.
        for (int i = 3; i >= 0; --i)
            value =
                (value << 8) |
                regs.model.Peek(0x36, static_cast<std::uint16_t>(address + static_cast<std::uint32_t>(i)));
        return value;
    }
};

// Each test keeps its link as a local, so the link is gone, and has handed its callback back,
// before library and registers are destroyed.
class VulUsbTest : public testing::Test
{
protected:
    void SetUp() override { UseLibrary(FAKE_ZYNUSBCY_PATH); }

    // Has to run before the link under test is built, since the constructor reads the path. A
    // second call replaces the fake, so control and its hooks are set up again.
    void UseLibrary(const char* path)
    {
        profile.profile().WriteProfileString("VulUsb", "Library", path);
        library = std::make_unique<zyn::test::FakeVendorLibrary<FakeVulControl>>(path, "FakeVul_Control");
        ASSERT_NE(library->control(), nullptr);
        control = library->control();
        control->context = &registers;
        control->write = &VulRegisters::Write;
        control->read = &VulRegisters::Read;
    }

    zyn::test::TempProfile profile;
    VulRegisters registers;
    std::unique_ptr<zyn::test::FakeVendorLibrary<FakeVulControl>> library;
    FakeVulControl* control = nullptr;
    ChannelLines channel{"Projector Control"};
};

// The lines of one error as they reach the channel: three without a detail, four with one. Tests
// compare the whole list, so an extra or missing line fails too.
std::vector<std::string> Banner(const std::string& message, const std::string& detail = "")
{
    std::vector<std::string> lines = {kErrorRule, "Error: " + message};
    if (!detail.empty())
        lines.push_back(detail);
    lines.push_back(kErrorRule);
    return lines;
}
} // namespace

TEST_F(VulUsbTest, WritesPackOneToFourBytesLittleEndian)
{
    VulUsb link;
    ASSERT_TRUE(link.IsLoaded());
    struct Case
    {
        std::vector<std::uint8_t> bytes;
        std::uint32_t value;
    };
    for (const Case& c :
         {Case{ByteVector({0x01}), 0x01}, Case{ByteVector({0x01, 0x02}), 0x0201},
          Case{ByteVector({0x01, 0x02, 0x03}), 0x030201}, Case{ByteVector({0x01, 0x02, 0x03, 0x04}), 0x04030201},
          Case{ByteVector({0xFF, 0xFF, 0xFF, 0xFF}), 0xFFFFFFFF}})
    {
        const int len = static_cast<int>(c.bytes.size());
        // Missing upper bytes count as zero: 01 02 reaches the library as 0x0201. Whatever the
        // length, one call makes one 32-bit register write, hence 5 writes for the 5 cases.
        EXPECT_EQ(link.SendData(c.bytes.data(), 0x36, 0x1000, len), 0) << len;
        EXPECT_EQ(control->lastAddress, 0x1000u) << len;
        EXPECT_EQ(control->lastValue, c.value) << len;
        EXPECT_EQ(VulRegisters::Read(&registers, 0x1000), c.value) << len;
    }
    EXPECT_EQ(control->writeCalls, 5);
    EXPECT_TRUE(channel.lines.empty());
    EXPECT_EQ(link.TypeID(), 9);
    EXPECT_EQ(link.GetDescription(), CString("Vul USB"));
}

TEST_F(VulUsbTest, ReadsExactlyFourBytesIntoAnyBuffer)
{
    VulUsb link;
    // Stored directly in the registers, so the read is tested without relying on SendData.
    VulRegisters::Write(&registers, 0x2000, 0x11223344);
    // Odd offset: the caller's buffer need not be aligned for a word.
    std::uint8_t buf[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(link.SendRead(0x37, 0x2000, nullptr, 0, buf + 1, 4), 0);
    // The 0xEE bytes on both sides show that exactly four bytes were written, in little-endian
    // order.
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 6), ByteVector({0xEE, 0x44, 0x33, 0x22, 0x11, 0xEE}));
    EXPECT_EQ(control->lastAddress, 0x2000u);
    EXPECT_EQ(link.SendReadEx(0x37, 0x2000, nullptr, 0, buf, 4), 0) << "the Ex form is the same read";
}

TEST_F(VulUsbTest, RefusedLengthsAndOperationsShowABannerAndCallNothing)
{
    VulUsb link;
    const auto data = ByteVector({1, 2, 3, 4, 5});
    std::uint8_t buf[8] = {};
    struct Case
    {
        const char* name;
        std::function<int()> call;
        std::vector<std::string> lines;
    };
    // The lambdas hold references and run only in the loop below, so link, data and buf must
    // outlive this table.
    const Case cases[] = {
        {"write of 5", [&] { return link.SendData(data.data(), 0x36, 0x10, 5); },
         Banner("VulUsb::SendData wrong length on write",
                "Vul USB only supports writing 4 bytes, and you tried to write 5 bytes")},
        {"write of 0", [&] { return link.SendData(data.data(), 0x36, 0x10, 0); },
         Banner("VulUsb::SendData wrong length on write",
                "Vul USB only supports writing 4 bytes, and you tried to write 0 bytes")},
        {"read sending data", [&] { return link.SendRead(0x37, 0x10, data.data(), 2, buf, 4); },
         Banner("VulUsb::SendRead sending data on read not supported",
                "Vul USB doesn't support sending data on a read, and you tried to send 2 bytes")},
        {"read of 2", [&] { return link.SendRead(0x37, 0x10, nullptr, 0, buf, 2); },
         Banner("VulUsb::SendRead wrong length on read",
                "Vul USB only supports reading exactly 4 bytes, and you tried to read 2 bytes")},
        {"Send", [&] { return link.Send(data.data(), 0x36, 0, 4); },
         Banner("VulUsb::Send API not implemented")},
        {"SendDataDownload", [&] { return link.SendDataDownload(data.data(), 0x36, 0, 4); },
         Banner("VulUsb::SendDataDownload API not implemented")},
        {"SendByteToAddr", [&] { return link.SendByteToAddr(0x36, 0, 1); },
         Banner("VulUsb::SendByteToAddr API not implemented")},
        // The caller of ReadByte sees the byte 1.
        {"ReadByte", [&] { return link.ReadByte(0x37); }, Banner("VulUsb::ReadByte API not implemented")},
        {"ReadStr", [&] { return link.ReadStr(0x37, buf, 4); },
         Banner("VulUsb::ReadStr API not implemented")},
    };
    for (const Case& c : cases)
    {
        // Each banner is compared on its own, so the lines of the previous case must go first.
        channel.lines.clear();
        EXPECT_EQ(c.call(), 1) << c.name;
        EXPECT_EQ(channel.lines, c.lines) << c.name;
    }
    // Checked once after the loop: not one of the refused calls got as far as the library.
    EXPECT_EQ(control->writeCalls, 0);
    EXPECT_EQ(control->readCalls, 0);
}

TEST(VulUsbStatusTest, FirstMatchingRowOnly)
{
    // Rows are tried in a fixed order and the first match wins, so 0x000c, which has bits 0x08 and
    // 0x04, reports the 0x04 text. The full value 0x00ff has a text of its own and is not taken
    // for a checksum error. Single bits count only when the high byte is zero: 0x8001 has bit 0x01
    // set and is still unknown.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x0001, "Checksum error\n"},
        {0x0002, "Invalid CMD1 (not 0x02 or 0x04)\n"},
        {0x0003, "Checksum error\n"},
        {0x0004, "CMD2 undefined/not found\n"},
        {0x0008, "Invalid address\n"},
        {0x000c, "CMD2 undefined/not found\n"},
        {0x0010, "Function failed\n"},
        {0x0020, "Abrupt termination of multipacket command\n"},
        {0x0040, "Invalid mailbox name\n"},
        {0x0080, "Maximum register exceeded on read (>125)\n"},
        {0x0084, "CMD2 undefined/not found\n"}, // lower pairs first
        {0x00a0, "Abrupt termination of multipacket command\n"},
        {0x00ff, "Response unrecognized\n"},
        {0xff00, "Timeout on send/receive\n"},
        {0xffff, "Cannot connect to USB device\n"},
        {0x0100, "Unknown return: 0x100\n"},
        {0x8001, "Unknown return: 0x8001\n"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(VulUsb::StatusText(status), CString(text)) << std::hex << status;
}

TEST_F(VulUsbTest, FailedCallsAreLoggedWithAddressValueAndStatus)
{
    VulUsb link;
    const auto data = ByteVector({0x01, 0x02, 0x03});
    control->failStatus = 0x000c;
    // The failure is used up by the next call, so it is armed again before the read.
    control->failCalls = 1;
    // Only the low 16 bits of the register address are shown.
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x12345, 3), 1);
    EXPECT_EQ(control->lastAddress, 0x12345u) << "the whole address reaches the library";

    control->failStatus = 0x0100;
    control->failCalls = 1;
    // The failed read logs the value already in the buffer, so the bytes are preset: 78 56 34 12
    // reads as 0x12345678.
    std::uint8_t buf[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(link.SendRead(0x37, 0x2000, nullptr, 0, buf, 4), 1);

    // StatusText ends with a newline, which is not part of the captured line. The written value
    // appears without padding, as 0x30201.
    EXPECT_EQ(channel.lines,
              (std::vector<std::string>{"RegisterWrite(0x2345, 0x30201) - CMD2 undefined/not found",
                                        "RegisterRead(0x2000, 0x12345678) - Unknown return: 0x100"}));
    // Numbers are decimal again afterwards.
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x10, 5), 1);
    EXPECT_TRUE(channel.Contains("you tried to write 5 bytes"));
}

TEST_F(VulUsbTest, MissingLibraryShowsOneBoxAndLaterCallsFailSilently)
{
    profile.profile().WriteProfileString("VulUsb", "Library", "/nonexistent/libzynusbcy.so");
    // Must exist before the link, because the constructor is what shows the box.
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    VulUsb link;
    EXPECT_FALSE(link.IsLoaded());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, CString("Error: Cannot find Vul USB library: /nonexistent/libzynusbcy.so "
                                             "(setting \"VulUsb\"/\"Library\")"));
    EXPECT_EQ(boxes.shown()[0].type, zyn::MB_OK | zyn::MB_ICONERROR);
    EXPECT_EQ(channel.lines,
              Banner("Cannot load Vul USB library: /nonexistent/libzynusbcy.so (setting \"VulUsb\"/\"Library\")"));

    channel.lines.clear();
    const auto data = ByteVector({1, 2, 3, 4});
    std::uint8_t buf[4] = {};
    // Both calls have valid lengths, so only the missing library can be the cause of the 1. They
    // add neither a line nor a second box.
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x10, 4), 1);
    EXPECT_EQ(link.SendRead(0x37, 0x10, nullptr, 0, buf, 4), 1);
    EXPECT_TRUE(channel.lines.empty());
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(VulUsbTest, LibraryMissingAnEntryPointIsNotUsed)
{
    // The fake's control block is still available in this library, so the test can prove that the
    // link calls nothing in it.
    UseLibrary(FAKE_ZYNUSBCY_NO_REGISTERREAD_PATH);
    zyn::test::ScriptedMessageBox boxes({zyn::IDOK});
    VulUsb link;
    EXPECT_FALSE(link.IsLoaded());
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string text = std::string("Error: Cannot find ") + FAKE_ZYNUSBCY_NO_REGISTERREAD_PATH + " entrypoints!";
    EXPECT_EQ(boxes.shown()[0].text, CString(text));
    // Rule, error, three entry points and rule make six lines; the ASSERT guards the indexing that
    // follows.
    ASSERT_EQ(channel.lines.size(), 6u);
    EXPECT_EQ(channel.lines[1], text);
    EXPECT_EQ(channel.lines[2], "RegisterRead = 0");
    // A found entry point is logged with its address, which is not a fixed value, so only the
    // start of the line is compared. rfind with position 0 matches at the start or not at all.
    EXPECT_EQ(channel.lines[3].rfind("RegisterWrite = 0x", 0), 0u) << channel.lines[3];
    EXPECT_EQ(channel.lines[4].rfind("SetLoggingCallback = 0x", 0), 0u) << channel.lines[4];
    EXPECT_EQ(control->setCallbackCalls, 0) << "a library that is not used gets no callback";

    const auto data = ByteVector({1});
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x10, 1), 1);
    EXPECT_EQ(control->writeCalls, 0);
}

TEST_F(VulUsbTest, CallbackIsHandedOverWhileLoadedAndTakenBackOnReset)
{
    {
        VulUsb link;
        EXPECT_EQ(control->callbackEnabled, 1u);
        EXPECT_EQ(control->callback, &VulUsb::LogCallback);
        EXPECT_EQ(link.Reset(), 0);
        // The constructor made the first call, and Reset adds two. The library must not keep the
        // callback across an unload, so it is taken back before and set again after.
        EXPECT_EQ(control->setCallbackCalls, 3) << "on, off for the unload, on again";
        EXPECT_EQ(channel.lines, std::vector<std::string>{"Vul USB Reset"});
    }
    // The inner block has ended, so the destructor has made the fourth call, which turns logging
    // off and clears the pointer.
    EXPECT_EQ(control->setCallbackCalls, 4);
    EXPECT_EQ(control->callbackEnabled, 0u);
    EXPECT_EQ(control->callback, nullptr);
}

TEST_F(VulUsbTest, LibraryLogLinesArriveOnTheGuiThread)
{
    zyn::test::GuiApp();
    // Delivers whatever earlier tests left in the queue, so that it cannot show up among the lines
    // checked here.
    QCoreApplication::sendPostedEvents();
    VulUsb link;
    const auto data = ByteVector({1});

    // A line from the calling (GUI) thread is written at once, as text.
    control->logLine = "USB <ready> & waiting";
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x10, 1), 0);
    // The line is there without any event processing, and its angle brackets and ampersand arrive
    // unchanged.
    EXPECT_EQ(channel.lines, std::vector<std::string>{"USB <ready> & waiting"});

    // A line from the library's own thread waits for the GUI thread.
    channel.lines.clear();
    // The first line was written from this test too, so the thread list must start empty for the
    // count of one below.
    channel.threads.clear();
    control->logLine = "from the library thread";
    control->logFromThread = true;
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0x10, 1), 0);
    EXPECT_TRUE(channel.lines.empty()) << "not written from the library's thread";
    // Handles what is already queued and does not wait, so the test relies on the line having been
    // posted by the time SendData returns.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(channel.lines, std::vector<std::string>{"from the library thread"});
    ASSERT_EQ(channel.threads.size(), 1u);
    // The writing itself happened on the GUI thread, which here is the thread running the test.
    EXPECT_EQ(channel.threads[0], std::this_thread::get_id());
}
