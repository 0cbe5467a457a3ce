/*
 * Checks the projector link by driving it against a simulated server and comparing three things:
 * the calls recorded by the server, the bytes that reach the simulated registers, and the lines
 * printed on the link's error channel. The fixture puts a server from this process in place of a
 * loaded one, while the plug-in tests go through the library path in the settings. Faults and
 * refusals have to be armed before the call or constructor that meets them. Recorded calls and
 * error lines pile up until cleared, so tests clear them wherever an exact comparison follows.
 */
#include "links/server/TarveshDriver.h"
#include "sim/TarveshSimServer.h"

#include "links/LinkTestSupport.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using zyn::ServerError;
using zyn::test::ByteVector;
using zyn::test::ChannelLines;
using Calls = std::vector<std::string>;

namespace
{
// ErrorText renders this code as "Unspecified error", which is why the expected lines built from
// it end in those words.
constexpr std::int32_t kUnspecified = zyn::kServerUnspecifiedError;

// Links against an in-process server over the simulated projector.
class TarveshTest : public testing::Test
{
protected:
    // Building a link already causes three Create calls and a type stamp. They are cleared here,
    // so a test that compares server.Calls() sees only what it caused itself. Tests that look at
    // creation construct TarveshDriver directly instead.
    std::unique_ptr<TarveshDriver> Make(int typeCode = 4)
    {
        auto link = std::make_unique<TarveshDriver>(typeCode);
        server.ClearCalls();
        return link;
    }

    // Declaration order matters from here on: the server is built over the model and the override
    // over the server, so each must exist before the next. Destruction runs the other way, and
    // links made inside a test body are gone before any of these members.
    zyn::test::TempProfile profile;
    zyn::sim::ProjectorModel model;
    zyn::sim::TarveshSimServer server{model};
    zyn::ProjectorServerOverride inProcess{server};
    ChannelLines errors{TarveshDriver::kChannel};
};

// The plug-in loaded by the test for as long as it runs, so its server stays
// reachable while links load and unload their own reference.
class PluginHandle
{
public:
    // A failed dlopen leaves the handle null, which Server() turns into a null result instead of
    // an error here. RTLD_LOCAL keeps the plug-in's symbols out of the global lookup, so its entry
    // has to be fetched through this handle.
    explicit PluginHandle(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~PluginHandle()
    {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    // A copy would call dlclose a second time for a single dlopen and drop a reference that a link
    // may still rely on.
    PluginHandle(const PluginHandle&) = delete;
    PluginHandle& operator=(const PluginHandle&) = delete;

    // Returns null both when the library did not load and when it lacks the symbol, so callers
    // must test the result. The pointer is good only while the plug-in stays loaded.
    zyn::sim::TarveshSimServer* Server() const
    {
        using ServerFn = zyn::sim::TarveshSimServer*();
        auto* entry = m_handle ? reinterpret_cast<ServerFn*>(dlsym(m_handle, "FakeTarvesh_Server")) : nullptr;
        return entry ? entry() : nullptr;
    }

private:
    void* m_handle;
};
} // namespace

TEST_F(TarveshTest, CreationStampsTheTypeCodeAndResetsNothing)
{
    // Constructed directly, because Make would clear the very calls compared here. The expected
    // list is exact, so a Projector.Reset during creation would fail the test.
    TarveshDriver link(11);
    EXPECT_TRUE(link.HasServer());
    EXPECT_EQ(server.Calls(),
              (Calls{"Create(Projector)", "Create(Buffer1)", "Create(Buffer2)", "Projector.TypeID=11"}));
    EXPECT_EQ(link.TypeID(), 11) << "what the server reports";
    EXPECT_TRUE(errors.lines.empty());
}

// Each case pins the whole call sequence, not just the outcome. The address is set first, then the
// write buffer is cleared before it is filled, so bytes of the previous transfer cannot leak into
// the next. The server logs numbers in decimal: 0x36 shows as 54, sub-address 0x10 as 16 and the
// byte 0x7F as 127.
TEST_F(TarveshTest, WritesMapOntoTheServerCalls)
{
    auto link = Make();
    // Byte i holds 0xA0 + i, so a value tells which offset it came from. Send with sub-address
    // 0x10 must pick up b0 b1 b2 b3, whereas a0 would mean it read from the start of the image.
    std::vector<std::uint8_t> image(32);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(0xA0 + i);
    const auto data = ByteVector({0x11, 0x22});
    struct Case
    {
        const char* name;
        std::function<int()> call;
        Calls calls;
    };
    const Case cases[] = {
        {"SendData of nothing",
         [&] { return link->SendData(nullptr, 0x36, 0x10, 0); },
         {"Projector.Address=54", "Buffer1.Clear", "Buffer1.SubAddress=16", "Projector.Write(Buffer1)"}},
        {"SendData",
         [&] { return link->SendData(data.data(), 0x36, 0x10, 2); },
         {"Projector.Address=54", "Buffer1.Clear", "Buffer1.SubAddress=16", "Buffer1.Data=11 22",
          "Projector.Write(Buffer1)"}},
        {"SendDataDownload",
         [&] { return link->SendDataDownload(data.data(), 0x36, 0x10, 2); },
         {"Projector.Address=54", "Buffer1.Clear", "Buffer1.SubAddress=16", "Buffer1.Data=11 22",
          "Projector.Write(Buffer1)"}},
        // Send takes its bytes from the image at the sub-address.
        {"Send",
         [&] { return link->Send(image.data(), 0x36, 0x10, 4); },
         {"Projector.Address=54", "Buffer1.Clear", "Buffer1.SubAddress=16", "Buffer1.Data=b0 b1 b2 b3",
          "Projector.Write(Buffer1)"}},
        {"SendByteToAddr",
         [&] { return link->SendByteToAddr(0x36, 0x20, 0x7F); },
         {"Projector.Address=54", "Buffer1.Clear", "Buffer1.SubAddress=32", "Buffer1.AddByte=127",
          "Projector.Write(Buffer1)"}},
    };
    for (const Case& c : cases)
    {
        // The cases share one link and one server, so calls left from the case before would spoil
        // the comparison.
        server.ClearCalls();
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(server.Calls(), c.calls) << c.name;
    }
    // SendData and SendDataDownload put 11 22 at 0x10 earlier in the table. Finding B0 to B3 there
    // shows that the later Send overwrote them, so the order of the cases matters to this check.
    EXPECT_EQ(model.Peek(0x36, 0x10, 4), ByteVector({0xB0, 0xB1, 0xB2, 0xB3}));
    EXPECT_EQ(model.Peek(0x36, 0x20), 0x7F);
    EXPECT_TRUE(errors.lines.empty());
}

// The caller's buffer is filled with 0xEE and made larger than the request, so any byte the link
// touches without cause shows up. Reads go through the second buffer object, which leaves the
// first one to writes.
TEST_F(TarveshTest, ReadsCopyAtMostWhatWasAskedFor)
{
    auto link = Make();
    model.Poke(0x36, 0x00, ByteVector({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    struct Case
    {
        // Number of bytes the server replies with, whatever length was asked for. With 5 the reply
        // is shorter than the 8 requested, with 10 it is longer and must be cut at 8.
        int served;
        std::vector<std::uint8_t> expected;
    };
    // Asked for 8: a shorter reply leaves the rest of the buffer as it was.
    for (const Case& c : {Case{5, ByteVector({1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})},
                          Case{10, ByteVector({1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE})}})
    {
        server.replyLength = c.served;
        // A one-byte write only moves the register pointer. It goes straight to the model and puts
        // the pointer back to 0, since the read of the previous round has moved it on.
        model.I2CWrite(0x36, ByteVector({0x00}).data(), 1);
        server.ClearCalls();
        std::vector<std::uint8_t> buf(10, 0xEE);
        EXPECT_EQ(link->ReadStr(0x37, buf.data(), 8), 0) << c.served;
        EXPECT_EQ(buf, c.expected) << c.served;
        EXPECT_EQ(server.Calls(), (Calls{"Projector.Address=55", "Buffer2.Clear", "Buffer2.Length=8",
                                         "Projector.Read(Buffer2)", "Buffer2.Data"}));
    }

    // The loop leaves a reply length of 10 behind; it is replaced before the combined write and
    // read.
    server.replyLength = -1;
    server.ClearCalls();
    const auto sub = ByteVector({0x03});
    std::vector<std::uint8_t> buf(4, 0xEE);
    // The byte 0x03 lands in register 2 and the pointer moves on to 3. Registers 3 and 4 still
    // hold the poked values 4 and 5, which is what comes back.
    EXPECT_EQ(link->SendRead(0x37, 0x02, sub.data(), 1, buf.data(), 2), 0);
    EXPECT_EQ(buf, ByteVector({4, 5, 0xEE, 0xEE})) << "register 2 set to 3, then two bytes from register 3";
    EXPECT_EQ(server.Calls(), (Calls{"Projector.Address=55", "Buffer1.Clear", "Buffer1.SubAddress=2",
                                     "Buffer1.Data=03", "Buffer2.Clear", "Buffer2.Length=2",
                                     "Projector.WriteRead(Buffer1, Buffer2)", "Buffer2.Data"}));

    // Register 6 was poked with 7, so the single-byte read that follows must return 7.
    model.I2CWrite(0x36, ByteVector({0x06}).data(), 1);
    server.ClearCalls();
    EXPECT_EQ(link->ReadByte(0x37), 7);
    EXPECT_EQ(server.Calls(), (Calls{"Projector.Address=55", "Buffer2.Clear", "Buffer2.Length=1",
                                     "Projector.Read(Buffer2)", "Buffer2.GetByte"}));
}

// The server's values are changed after the link was made, so a link that kept copies from
// creation time would return stale ones. The setters are checked in the server's own fields for
// the same reason.
TEST_F(TarveshTest, PropertiesComeFromTheServer)
{
    auto link = Make();
    server.speed = 400;
    server.canSetSpeed = 1;
    server.driverType = 2;
    server.maxMsgSize = 256;
    server.writeResponse = 0;
    EXPECT_EQ(link->GetDescription(), CString("Simulated shared projector"));
    EXPECT_TRUE(link->CanSetI2CSpeed());
    EXPECT_EQ(link->GetI2CSpeed(), 400);
    EXPECT_EQ(link->GetDriverType(), 2);
    EXPECT_EQ(link->GetMaxMsgSize(), 256);
    EXPECT_FALSE(link->GetWriteResponseInDriver());
    link->SetI2CSpeed(100);
    link->SetWriteResponseInDriver(true);
    EXPECT_EQ(server.speed, 100);
    EXPECT_EQ(server.writeResponse, 1);
    EXPECT_EQ(link->Reset(), 0);
    EXPECT_EQ(server.Calls().back(), "Projector.Reset");
    EXPECT_TRUE(errors.lines.empty());
}

// One failure must produce exactly one error line and the failure value of that operation. The
// value differs by operation: 1 for transfers and Reset, 0 for ReadByte and TypeID, -1 for the
// speed and the message size, and true for GetWriteResponseInDriver.
TEST_F(TarveshTest, ServerErrorsBecomeOneLineAndTheFailureValue)
{
    auto link = Make();
    std::uint8_t buf[4] = {};
    const auto data = ByteVector({1, 2});
    struct Case
    {
        // The name printed in the error line. SendDataDownload reports itself as SendData.
        const char* operation;
        const char* member; // the server member made to fail
        std::function<int()> call;
        // What the call must return when it fails. The two setters return nothing, so their
        // lambdas give a constant 0 and only the error line tells the outcome.
        int failure;
    };
    const Case cases[] = {
        {"Reset", "Reset", [&] { return link->Reset(); }, 1},
        {"Send", "Write", [&] { return link->Send(data.data(), 0x36, 0, 2); }, 1},
        {"SendData", "Clear", [&] { return link->SendData(data.data(), 0x36, 0, 2); }, 1},
        {"SendData", "Data", [&] { return link->SendDataDownload(data.data(), 0x36, 0, 2); }, 1},
        {"SendByteToAddr", "AddByte", [&] { return link->SendByteToAddr(0x36, 0, 1); }, 1},
        {"ReadByte", "GetByte", [&] { return link->ReadByte(0x37); }, 0},
        {"ReadStr", "Read", [&] { return link->ReadStr(0x37, buf, 4); }, 1},
        {"SendRead", "WriteRead", [&] { return link->SendRead(0x37, 0, nullptr, 0, buf, 4); }, 1},
        {"TypeID", "TypeID", [&] { return static_cast<int>(link->TypeID()); }, 0},
        {"GetDescription", "Description", [&] { return link->GetDescription().IsEmpty() ? 0 : 1; }, 0},
        {"CanSetI2CSpeed", "CanSetSpeed", [&] { return link->CanSetI2CSpeed() ? 1 : 0; }, 0},
        {"SetI2CSpeed", "Speed",
         [&]
         {
             link->SetI2CSpeed(400);
             return 0;
         },
         0},
        {"GetI2CSpeed", "Speed", [&] { return link->GetI2CSpeed(); }, -1},
        {"SetWriteResponseInDriver", "WriteResponseInDriver",
         [&]
         {
             link->SetWriteResponseInDriver(true);
             return 0;
         },
         0},
        {"GetWriteResponseInDriver", "WriteResponseInDriver",
         [&] { return link->GetWriteResponseInDriver() ? 1 : 0; }, 1},
        {"GetDriverType", "DriverType", [&] { return link->GetDriverType(); }, 0},
        {"GetMaxMsgSize", "MaxMsgSize", [&] { return link->GetMaxMsgSize(); }, -1},
    };
    for (const Case& c : cases)
    {
        errors.lines.clear();
        // Arms a single failure, used up by the next call to that member. A case that never
        // reached its member would leave the failure armed for a later one.
        server.FailNext(c.member, ServerError{"Tarvesh.Projector", "Device not responding", kUnspecified});
        EXPECT_EQ(c.call(), c.failure) << c.operation;
        EXPECT_EQ(errors.lines, std::vector<std::string>{std::string("Error: ") + c.operation +
                                                         " failed: Tarvesh.Projector: Device not responding, "
                                                         "Unspecified error"})
            << c.operation;
    }
    // The link goes on working after each failure.
    EXPECT_EQ(link->SendData(data.data(), 0x36, 0, 2), 0);
}

// The text is built from source, description and system message. An empty source drops its colon
// and an empty description its comma, so no stray separators remain.
TEST(TarveshErrorTextTest, SourceDescriptionAndSystemMessage)
{
    struct Case
    {
        ServerError error;
        const char* text;
    };
    // Dispatch codes are shown as their distance from 0x80040200: 0x80040213 is 0x13 above it,
    // hence #19. 0x8FFF0001 matches no known message and falls back to its hexadecimal form.
    // 0x80070057 wraps the Win32 code 0x57, or 87, and takes that code's system text.
    const Case cases[] = {
        {{"Tarvesh.Projector", "Bus stuck", kUnspecified}, "Tarvesh.Projector: Bus stuck, Unspecified error"},
        {{"", "Bus stuck", kUnspecified}, "Bus stuck, Unspecified error"},
        {{"Tarvesh.IOBuffer", "", zyn::kServerInvalidPointer}, "Tarvesh.IOBuffer: Invalid pointer"},
        {{"", "", zyn::kServerClassNotRegistered}, "Class not registered"},
        // Codes reserved to the dispatch interfaces are numbered from 0x80040200.
        {{"", "", static_cast<std::int32_t>(0x80040200u)}, "IDispatch error #0"},
        {{"", "", static_cast<std::int32_t>(0x80040213u)}, "IDispatch error #19"},
        {{"", "", static_cast<std::int32_t>(0x8FFF0001u)}, "Unknown error 0x8FFF0001"},
        {{"", "", static_cast<std::int32_t>(0x80070057u)}, "The parameter is incorrect."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TarveshDriver::ErrorText(c.error), CString(c.text)) << c.text;
}

TEST_F(TarveshTest, WithoutAProjectorObjectTheLinkHasNoServer)
{
    // The type stamp is where the missing object shows.
    server.refuseProjector = true;
    // Creation itself reports one line; the getter called afterwards must give its failure value
    // without adding a second one.
    TarveshDriver link(4);
    EXPECT_FALSE(link.HasServer());
    EXPECT_EQ(errors.lines,
              std::vector<std::string>{"Error: cannot create Tarvesh objects: Invalid pointer"});
    EXPECT_EQ(link.GetMaxMsgSize(), -1);
    EXPECT_EQ(errors.lines.size(), 1u);
}

TEST_F(TarveshTest, WithoutAReadBufferOnlyReadsFail)
{
    // The first buffer, used for writes, is still handed out and only the second is refused.
    // Creation does not notice, because the type stamp touches the projector object alone.
    server.refuseBuffersFrom = 2;
    TarveshDriver link(4);
    EXPECT_TRUE(link.HasServer());
    EXPECT_TRUE(errors.lines.empty());
    const auto data = ByteVector({1});
    std::uint8_t buf[4] = {};
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0, 1), 0);
    // The missing buffer shows at its first use, and the error names the operation that needed it.
    EXPECT_EQ(link.ReadStr(0x37, buf, 4), 1);
    EXPECT_EQ(errors.lines, std::vector<std::string>{"Error: ReadStr failed: Invalid pointer"});
}

TEST_F(TarveshTest, FailedTypeStampIsACreationFailure)
{
    // Armed before the constructor runs, so the type stamp is the call that uses it up.
    server.FailNext("TypeID", ServerError{"Tarvesh.Projector", "Unknown type", kUnspecified});
    TarveshDriver link(99);
    EXPECT_FALSE(link.HasServer());
    EXPECT_EQ(
        errors.lines,
        std::vector<std::string>{
            "Error: cannot create Tarvesh objects: Tarvesh.Projector: Unknown type, Unspecified error"});
    // The objects made so far are released, buffers first.
    const Calls calls = server.Calls();
    // Guards the iterator arithmetic below, which needs at least three calls. Only the tail is
    // compared, since the creation calls come before it.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()),
              (Calls{"Release(Buffer2)", "Release(Buffer1)", "Release(Projector)"}));
}

TEST_F(TarveshTest, DestructionReleasesTheBuffersThenTheProjector)
{
    auto link = Make();
    link.reset();
    EXPECT_EQ(server.Calls(), (Calls{"Release(Buffer2)", "Release(Buffer1)", "Release(Projector)"}));
}

// Both links print to the same channel, yet each failure must appear once, not once per link. The
// second failure comes after the newer link is gone, and the older one must still be able to
// print.
TEST_F(TarveshTest, EveryNewLinkReplacesTheErrorStreams)
{
    auto first = Make();
    auto second = Make();
    server.FailNext("Reset", ServerError{"", "gone", kUnspecified});
    EXPECT_EQ(first->Reset(), 1);
    second.reset();
    server.FailNext("Reset", ServerError{"", "gone", kUnspecified});
    EXPECT_EQ(first->Reset(), 1);
    EXPECT_EQ(errors.lines, std::vector<std::string>(2, "Error: Reset failed: gone, Unspecified error"));
}

TEST(TarveshNoServerTest, CreationFailsOnceThenEveryOperationAnswersQuietly)
{
    zyn::test::TempProfile profile; // no "Tarvesh"/"Library"
    ChannelLines errors{TarveshDriver::kChannel};
    TarveshDriver link(4);
    EXPECT_FALSE(link.HasServer());
    EXPECT_EQ(errors.lines,
              std::vector<std::string>{"Error: cannot create Tarvesh objects: no projector server "
                                       "library is set (\"Tarvesh\", \"Library\"), Class not registered"});
    // The creation error is dropped here so that the final check covers only the operations:
    // without a server they return their failure values and print nothing.
    errors.lines.clear();
    const auto data = ByteVector({1, 2});
    std::uint8_t buf[4] = {};
    EXPECT_EQ(link.SendData(data.data(), 0x36, 0, 2), 1);
    EXPECT_EQ(link.Send(data.data(), 0x36, 0, 2), 1);
    EXPECT_EQ(link.SendByteToAddr(0x36, 0, 1), 1);
    EXPECT_EQ(link.ReadStr(0x37, buf, 4), 1);
    EXPECT_EQ(link.SendRead(0x37, 0, nullptr, 0, buf, 4), 1);
    EXPECT_EQ(link.ReadByte(0x37), 0);
    EXPECT_EQ(link.Reset(), 1);
    EXPECT_EQ(link.TypeID(), 0);
    EXPECT_EQ(link.GetDescription(), CString());
    EXPECT_TRUE(link.GetWriteResponseInDriver());
    EXPECT_EQ(link.GetMaxMsgSize(), -1);
    EXPECT_EQ(link.GetI2CSpeed(), -1);
    EXPECT_FALSE(link.CanSetI2CSpeed());
    EXPECT_EQ(link.GetDriverType(), 0);
    link.SetI2CSpeed(400);
    link.SetWriteResponseInDriver(false);
    EXPECT_TRUE(errors.lines.empty());
}

TEST(TarveshPluginTest, ServerFromThePluginNamedInTheSettings)
{
    zyn::test::TempProfile profile;
    // Written before the link exists, because the library to load is looked up while the link is
    // being created.
    profile.profile().WriteProfileString(TarveshDriver::kSection, "Library", FAKE_TARVESH_PATH);
    // Opening a library that is already loaded gives the same instance, so this handle and the
    // link reach the same server object. Being declared before the link, it also outlives it.
    PluginHandle plugin(FAKE_TARVESH_PATH);
    zyn::sim::TarveshSimServer* server = plugin.Server();
    ASSERT_NE(server, nullptr);
    server->ClearCalls();
    ChannelLines errors{TarveshDriver::kChannel};
    {
        // The inner scope ends the link while the plug-in is still held, so its release calls can
        // be read afterwards.
        TarveshDriver link(6);
        ASSERT_TRUE(link.HasServer());
        EXPECT_EQ(link.TypeID(), 6);
        const auto data = ByteVector({0x5A, 0xA5});
        EXPECT_EQ(link.SendData(data.data(), 0x36, 0x40, 2), 0);
        EXPECT_EQ(server->Model().Peek(0x36, 0x40, 2), data);

        // An error thrown inside the plug-in is caught here.
        server->FailNext(
            "Write", ServerError{"Tarvesh.Projector", "Bus stuck", static_cast<std::int32_t>(0x80040201u)});
        // 0x80040201 is one above 0x80040200, which gives "IDispatch error #1" in the line below.
        EXPECT_EQ(link.SendData(data.data(), 0x36, 0x40, 2), 1);
        EXPECT_EQ(errors.lines,
                  std::vector<std::string>{
                      "Error: SendData failed: Tarvesh.Projector: Bus stuck, IDispatch error #1"});
    }
    EXPECT_EQ(server->Calls().back(), "Release(Projector)") << "objects go before the plug-in's reference";
}

TEST(TarveshPluginTest, PluginsThatCannotServe)
{
    zyn::test::TempProfile profile;
    ChannelLines errors{TarveshDriver::kChannel};
    struct Case
    {
        std::string file;
        std::string text;
    };
    const std::string noEntry = FAKE_TARVESH_NO_ENTRY_PATH;
    // Three ways to fail: a library that loads but lacks the entry point, an absolute path with
    // nothing behind it, and a relative path. All end in the same code text, with the first part
    // telling which one happened.
    const Case cases[] = {
        {noEntry, noEntry + " does not export TarveshProjectorServer, Class not registered"},
        {"/nonexistent/libtarvesh.so",
         "cannot load the projector server library /nonexistent/libtarvesh.so, Class not registered"},
        // A relative path would be looked up from the working folder.
        {"plugins/libtarvesh.so",
         "cannot load the projector server library plugins/libtarvesh.so, Class not registered"},
    };
    for (const Case& c : cases)
    {
        // Each round writes a new path before making its link, and the error lines are cleared so
        // that exactly one is left to compare.
        profile.profile().WriteProfileString(TarveshDriver::kSection, "Library", c.file.c_str());
        errors.lines.clear();
        TarveshDriver link(4);
        EXPECT_FALSE(link.HasServer()) << c.file;
        EXPECT_EQ(errors.lines, std::vector<std::string>{"Error: cannot create Tarvesh objects: " + c.text});
    }
}
