// The demo controller's panel file read whole: layout and commands side by
// side, raw '&' in quoted attributes, every command element in use.
#include "projector/CommandSnippets.h"

#include "layout/parser/TagUI.h"
#include "log/LogTestSupport.h"
#include "log/streams/tostream.h"
#include "projector/commands/I2CParser.h"
#include "projector/commands/TagCommand.h"
#include "projector/commands/TagI2C.h"
#include "projector/commands/TagLog.h"
#include "projector/commands/TagLoop.h"
#include "projector/commands/TagSetVar.h"
#include "projector/executor/IProjectorHost.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
using zyn::test::DescribeAll;
using zyn::test::FromHex;
using zyn::test::Hex;

constexpr const char* kDemoFile = R"(<demoprojector>
  <ui autopages="true">
    <default font="9.Sans"/>
    <default type="text" format="text" width="80"/>
    <page id="Demo">
      <checkbox id="pc_power" x="8" y="8" text="Power on" value="off"/>
      <checkbox id="pc_mute" x="l" y="b+6" text="Mute" value="off" disable="pc_power == 0"/>
      <edit id="pc_gamma" x="r+8" y="t" format="decimal2" lo="1.00" hi="4.00" value="2.20"/>
      <button x="8" y="b+6" text="Brightness sweep" action="write" options="Sweep"/>
    </page>
  </ui>
  <i2c addr="0x36" delay="20" timeout="1000" ready="(pc_status & 1) == 0" error="pc_status & 0x80">
    <command id="status" dir="r" read="0x00" pri="5">
      <byte var="pc_status"/>
    </command>
    <command id="Power" read="0x10" write="0x10" pri="10">
      <byte>
        <var id="pc_power" writemask="0x01" readmask="0x01"/>
        <var id="pc_mute" writemask="0x01" readmask="0x02" shiftby="-1"/>
        <var id="pc_input" writemask="0x03" readmask="0x30" shiftby="-4"/>
      </byte>
      <setvar var="pc_powercount" value="pc_powercount + 1" if="'pc_power' == _Source" run="after"/>
      <log run="after" if="'pc_power' == _Source">Power register written, count=<value format="integer">pc_powercount</value>\n</log>
    </command>
    <command id="Brightness" read="0x20" write="0x20" if="pc_power" pri="20">
      <byte var="pc_brightness"/>
    </command>
    <command id="Gamma" read="0x22" write="0x22" pri="30">
      <int16 var="pc_gamma" endian="big"/>
    </command>
    <command id="Name" read="0x30" write="0x30" pri="40">
      <string var="pc_name" maxlen="16" end="\0"/>
    </command>
    <command id="ReadTemp" dir="r" read="0x40" hold="on" pri="60">
      <byte usage="parameter" value="0x01"/>
      <int16 var="pc_temp" signed="yes"/>
    </command>
    <command id="SoftReset" dir="w" write="0xF0" ErrorCheck="no"/>
    <command id="Sweep" dir="w">
      <loop var="pc_sweep_i" from="0" to="255" step="51">
        <setvar var="pc_brightness" value="pc_sweep_i"/>
        <command id="Brightness"/>
      </loop>
      <log>Sweep done\n</log>
    </command>
  </i2c>
</demoprojector>
)";

class DemoFileTest : public testing::Test
{
protected:
    DemoFileTest()
    {
        FieldList::DeleteInstance();
        I2CParser parser(&errors);
        if (parser.ParseText(kDemoFile, "demo.projector"))
            root = parser.TakeRoot();
    }
    ~DemoFileTest() override { FieldList::DeleteInstance(); }

    TagCommand* Command(const char* id) const
    {
        TagPosition position = device()->GetFirstChildPosition();
        while (Tag* child = device()->GetNextChild(position))
            if (auto* command = dynamic_cast<TagCommand*>(child); command && command->GetId() == id)
                return command;
        return nullptr;
    }
    TagI2C* device() const { return dynamic_cast<TagI2C*>(root->FindTag("demoprojector.i2c")); }

    std::ostringstream errors;
    std::unique_ptr<Tag> root;
};

TEST_F(DemoFileTest, ReadsWholeWithItsDevice)
{
    ASSERT_NE(root, nullptr) << errors.str();
    ASSERT_NE(device(), nullptr);
    EXPECT_EQ(device()->GetAddress(), 0x36);
    EXPECT_EQ(device()->GetDelay(), 20);
    EXPECT_EQ(device()->GetTimeout(), 1000);
    EXPECT_EQ(device()->GetReady(), "(pc_status & 1) == 0");
    EXPECT_EQ(device()->GetError(), "pc_status & 0x80");

    std::vector<std::string> ids;
    TagPosition position = device()->GetFirstChildPosition();
    while (Tag* child = device()->GetNextChild(position))
        ids.push_back(dynamic_cast<TagCommand&>(*child).GetId().str());
    EXPECT_EQ(ids, (std::vector<std::string>{"status", "Power", "Brightness", "Gamma", "Name", "ReadTemp",
                                             "SoftReset", "Sweep"}));
    EXPECT_EQ(Command("ReadTemp")->GetHold(), "(pc_status & 1) == 0");
    EXPECT_EQ(Command("ReadTemp")->GetDirection(), TagCommand::kRead);
    EXPECT_EQ(Command("SoftReset")->GetWriteSubAddress(), 0xF0);
    EXPECT_FALSE(Command("SoftReset")->GetErrorCheck());
    EXPECT_EQ(Command("SoftReset")->GetSize(0, 0), 0);
    // setvar names its field as soon as it is read
    EXPECT_NE(FieldList::GetInstance().Find("pc_powercount"), nullptr);
    EXPECT_NE(FieldList::GetInstance().Find("pc_brightness"), nullptr);
    Tag* loop = Command("Sweep")->FindChild("loop");
    ASSERT_NE(dynamic_cast<TagLoop*>(loop), nullptr);
    auto* nested = dynamic_cast<TagCommand*>(loop->FindChild("command"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetI2C(), device());
}

TEST_F(DemoFileTest, RegistersEncodeAndDecode)
{
    ASSERT_NE(root, nullptr) << errors.str();
    FieldList& fields = FieldList::GetInstance();
    fields.SetValue("pc_power", Value(1));
    fields.SetValue("pc_mute", Value(1));
    fields.SetValue("pc_input", Value(1));
    fields.SetValue("pc_gamma", Value(220u));
    fields.SetValue("pc_name", Value("DEMO"));
    fields.SetValue("pc_temp", Value(0));

    struct Case
    {
        const char* id;
        int writeSize;
        const char* written;
        const char* reply;
        const char* decoded;
    };
    const std::vector<Case> cases = {
        {"Power", 1, "13", "13",
         "pc_input=Unsigned [01 00 00 00] \"1\"; pc_mute=Unsigned [01 00 00 00] \"1\"; "
         "pc_power=Unsigned [01 00 00 00] \"1\""},
        {"Gamma", 2, "00 DC", "00 FA", "pc_gamma=Int [FA 00 00 00] \"250\""},
        {"Name", 6, "44 45 4D 4F 00 00", "4C 4F 42 42 59 00 00 00 00 00 00 00 00 00 00 00",
         "pc_name=String [4C 4F 42 42 59] \"LOBBY\""},
        {"ReadTemp", 3, "01 00 00", "EB 00", "pc_temp=Int [EB 00 00 00] \"235\""},
    };
    for (const Case& c : cases)
        try
        {
            TagCommand* command = Command(c.id);
            ASSERT_NE(command, nullptr) << c.id;
            const int size = command->GetSize(0, 0);
            EXPECT_EQ(size, c.writeSize) << c.id;
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size), 0);
            command->Encode(nullptr, buffer.data(), size, 0);
            EXPECT_EQ(Hex(buffer), c.written) << c.id;

            std::vector<std::uint8_t> reply = FromHex(c.reply);
            EXPECT_EQ(command->GetSize(1, 1), static_cast<int>(reply.size())) << c.id;
            VariableMap variables;
            EXPECT_EQ(command->Decode(variables, reply.data(), static_cast<int>(reply.size())),
                      static_cast<int>(reply.size()))
                << c.id;
            EXPECT_EQ(DescribeAll(variables), c.decoded) << c.id;
        }
        catch (const CString& error)
        {
            ADD_FAILURE() << c.id << ": " << error.str();
        }
    EXPECT_EQ(Command("ReadTemp")->GetSize(2, 1), 1);
}

TEST_F(DemoFileTest, AfterStepLogWritesTheCount)
{
    ASSERT_NE(root, nullptr) << errors.str();
    class Host : public IProjectorHost
    {
    public:
        Host() { IProjectorHost::Set(this); }
        ~Host() override { IProjectorHost::Set(nullptr); }
        I2C* GetCurrentTransport() override { return nullptr; }
        tostream& GetLogStream() override { return stream; }
        zyn::test::RecordingStreambuf buffer;
        tostream stream{&buffer};
    } host;
    FieldList::GetInstance().SetValue("pc_powercount", Value(3));
    FieldList::GetInstance().SetValue("_Source", Value("pc_power"));
    auto* log = dynamic_cast<TagLog*>(Command("Power")->FindChild("log"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->IsRunAfter());
    log->Write(host.stream);
    EXPECT_EQ(host.buffer.transcript, "{Show}Power register written, count=3\n{sync}");

    host.buffer.transcript.clear();
    FieldList::GetInstance().SetValue("_Source", Value("pc_mute"));
    log->Write(host.stream);
    EXPECT_EQ(host.buffer.transcript, "");
}
} // namespace
