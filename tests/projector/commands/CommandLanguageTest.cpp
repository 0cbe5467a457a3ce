/*
 * Parses small command documents held in strings and checks what comes of them: the class an
 * element name chooses, attribute defaults and values, error texts with their positions, and what
 * the elements do afterwards when they write a log, open a link or encode and decode bytes.
 * Snippets mostly go through the fixture's Read, which keeps the parsed tree; ReadAs picks one
 * element out of it by a dotted path, and ErrorOf returns the text of a failed parse. The fixture
 * holds one tree at a time, so a new read deletes the elements of the one before. Field values and
 * the current tool are global state: the fixture drops the field list around each test, and a
 * FakeHost is the tool for as long as it lives.
 */
#include "projector/CommandSnippets.h"

#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"
#include "links/core/I2C.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CTester.h"
#include "log/LogTestSupport.h"
#include "log/core/LogListeners.h"
#include "log/streams/tostream.h"
#include "projector/commands/CommandAttributes.h"
#include "projector/commands/I2CParser.h"
#include "projector/commands/TagCommand.h"
#include "projector/commands/TagI2C.h"
#include "projector/commands/TagLog.h"
#include "projector/commands/TagLogFormatting.h"
#include "projector/commands/TagLoop.h"
#include "projector/commands/TagSetVar.h"
#include "projector/commands/TagValue.h"
#include "projector/data/TagBinary.h"
#include "projector/data/TagByte.h"
#include "projector/data/TagDouble.h"
#include "projector/data/TagFloat.h"
#include "projector/data/TagString.h"
#include "projector/executor/IProjectorHost.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A link that only says what it is.
class StubI2C : public I2C
{
public:
    // The type is handed back by TypeID, which lets a test see which driver code a link was made
    // for.
    explicit StubI2C(int type) : m_type(type) {}
    int Reset() override { return 0; }
    int Send(const std::uint8_t*, std::uint8_t, int, int) override { return 0; }
    int SendData(const std::uint8_t*, std::uint8_t, int, int) override { return 0; }
    int SendDataDownload(const std::uint8_t*, std::uint8_t, int, int) override { return 0; }
    int SendByteToAddr(std::uint8_t, int, std::uint8_t) override { return 0; }
    int ReadByte(std::uint8_t) override { return 0; }
    // Reports success but leaves the caller's buffer as it was, so a test that looks at reply
    // bytes needs another link, as the scripted tester below.
    int ReadStr(std::uint8_t, std::uint8_t*, int) override { return 0; }
    // The code is narrowed to a byte; the codes used with this stub, 5 and 6, fit.
    std::uint8_t TypeID() override { return static_cast<std::uint8_t>(m_type); }
    CString GetDescription() override { return "stub"; }

private:
    int m_type;
};

// The projector-control tool as the command elements see it.
class FakeHost : public IProjectorHost
{
public:
    // The constructor body runs after the members are built and the destructor body before they
    // go, so the global pointer never leads to a host whose link or stream is not there. The
    // destructor sets null, not the host before it, so two of these must not overlap.
    FakeHost() { IProjectorHost::Set(this); }
    ~FakeHost() override { IProjectorHost::Set(nullptr); }
    // The link stays a member of the host; whoever gets the pointer must not delete it or use it
    // after the host is gone.
    I2C* GetCurrentTransport() override { return &link; }
    tostream& GetLogStream() override { return stream; }

    StubI2C link{5};
    // Must stay declared before the stream, which takes its address: members are built in this
    // order and destroyed in reverse, so the buffer outlasts the stream that writes to it.
    zyn::test::RecordingStreambuf buffer;
    tostream stream{&buffer};
};

// Gives each test an empty field list and the helpers that turn a snippet into a tree, an element
// or an error text.
class CommandLanguageTest : public testing::Test
{
protected:
    // The field list is one instance for the whole process. Dropping it before and after a test
    // keeps values such as pc_power from reaching the next one, whatever order the tests run in.
    CommandLanguageTest() { FieldList::DeleteInstance(); }
    ~CommandLanguageTest() override { FieldList::DeleteInstance(); }

    // The parsed document, or null with the error in `errors`.
    Tag* Read(const std::string& text)
    {
        // Errors of an earlier read are dropped first, so ErrorOf sees the text of this parse
        // alone.
        errors.str("");
        I2CParser parser(&errors);
        // The old tree goes before the new text is parsed. After a failed parse the member is
        // therefore null, and the caller gets null instead of a stale document.
        m_root.reset();
        if (parser.ParseText(text, "test.projector"))
            m_root = parser.TakeRoot();
        // The fixture keeps ownership; the pointer and those to elements below it hold until the
        // next Read or the end of the test.
        return m_root.get();
    }

    // Reads the text and finds one element of class T. A path that leads nowhere and an element of
    // another class both end as null from the cast and record a failure, but the test goes on, so
    // callers assert on the result before they use it.
    template <class T> T* ReadAs(const std::string& text, const char* path)
    {
        Tag* root = Read(text);
        EXPECT_NE(root, nullptr) << errors.str();
        if (!root)
            return nullptr;
        auto* tag = dynamic_cast<T*>(root->FindTag(path));
        EXPECT_NE(tag, nullptr) << path;
        return tag;
    }

    // The error a snippet gives, without the "File: ..., " the parser puts
    // in front and the line end after it.
    std::string ErrorOf(const std::string& text)
    {
        // A snippet that parses after all gives a text no error has, so the comparison in the test
        // fails and shows why.
        if (Read(text))
            return "(parsed)";
        std::string error = errors.str();
        const std::string prefix = "File: test.projector, ";
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a "starts with" test.
        if (error.rfind(prefix, 0) == 0)
            error.erase(0, prefix.size());
        // One line end at the back is taken off; the one between the position and the message
        // stays and is part of the expected texts.
        if (!error.empty() && error.back() == '\n')
            error.pop_back();
        return error;
    }

    std::ostringstream errors;

private:
    std::unique_ptr<Tag> m_root;
};

// The snippet mixes upper, lower and mixed case on purpose, while the paths that look the elements
// up are in lower case.
TEST_F(CommandLanguageTest, ElementNamesChooseTheClassWithoutRegardToCase)
{
    Tag* root =
        Read("<Demo><I2C><COMMAND id=\"c\"><Byte/><INT08/><Int16/><int32/><Float/><DOUBLE/><String/>"
             "<Binary/><SetVar/><LOOP/><Log><B/><i/><U/><Error/><WARNING/><info/></Log></COMMAND></I2C>"
             "<other/></Demo>");
    ASSERT_NE(root, nullptr) << errors.str();
    auto* device = dynamic_cast<TagI2C*>(root->FindTag("demo.i2c"));
    ASSERT_NE(device, nullptr);
    auto* command = dynamic_cast<TagCommand*>(root->FindTag("demo.i2c.command"));
    ASSERT_NE(command, nullptr);
    // The case is ignored for the lookup but kept in the element: the name is still the one
    // written in the file.
    EXPECT_EQ(command->GetName(), "COMMAND");

    // The exact dynamic types are compared, in document order. A dynamic_cast would also accept a
    // derived class and so could not tell such a pair apart. The first two entries are equal
    // because <Byte> and <INT08> give the same class.
    std::vector<std::string> kinds;
    TagPosition position = command->GetFirstChildPosition();
    while (Tag* child = command->GetNextChild(position))
        kinds.push_back(typeid(*child).name());
    const std::vector<std::string> expected = {
        typeid(TagByte).name(),   typeid(TagByte).name(),   typeid(TagInt16).name(),
        typeid(TagInt32).name(),  typeid(TagFloat).name(),  typeid(TagDouble).name(),
        typeid(TagString).name(), typeid(TagBinary).name(), typeid(TagSetVar).name(),
        typeid(TagLoop).name(),   typeid(TagLog).name(),
    };
    EXPECT_EQ(kinds, expected);

    std::vector<std::string> styles;
    Tag* log = command->FindChild("log");
    ASSERT_NE(log, nullptr);
    position = log->GetFirstChildPosition();
    while (Tag* child = log->GetNextChild(position))
        styles.push_back(typeid(*child).name());
    const std::vector<std::string> expectedStyles = {
        typeid(TagBold).name(),  typeid(TagItalic).name(),  typeid(TagUnderline).name(),
        typeid(TagError).name(), typeid(TagWarning).name(), typeid(TagInfo).name(),
    };
    EXPECT_EQ(styles, expectedStyles);
    // An unknown name is no parse error here, but the element does not become a data tag.
    EXPECT_EQ(dynamic_cast<TagData*>(root->FindTag("demo.other")), nullptr);
}

// First the defaults of a device with no attributes, where -1 stands for an address or driver that
// was not given, then the values read from a full set.
TEST_F(CommandLanguageTest, DeviceAttributes)
{
    auto* device = ReadAs<TagI2C>("<r><i2c/></r>", "r.i2c");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetAddress(), -1);
    EXPECT_EQ(device->GetDelay(), 50);
    EXPECT_EQ(device->GetTimeout(), 3000);
    EXPECT_EQ(device->GetDriver(), -1);
    EXPECT_EQ(device->GetReady(), "");

    device = ReadAs<TagI2C>(R"(<r><i2c ADDR="0x36" delay="020" Timeout="1000" ready="(pc_status & 1) == 0")"
                            R"( error="pc_status & 0x80"/></r>)",
                            "r.i2c");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetAddress(), 0x36);
    // The leading zero makes the number octal: "020" is 2 * 8 + 0 = 16, not 20.
    EXPECT_EQ(device->GetDelay(), 16);
    EXPECT_EQ(device->GetTimeout(), 1000);
    EXPECT_EQ(device->GetReady(), "(pc_status & 1) == 0");
    EXPECT_EQ(device->GetError(), "pc_status & 0x80");
}

// Names are matched without regard to case, and several may share a code, as "Serial" and "uart"
// do with 4. An unknown or empty name gives -1 here, with no exception; the same unknown name in a
// file's driver attribute is a parse error.
TEST_F(CommandLanguageTest, DriverNames)
{
    struct Case
    {
        const char* name;
        int code;
    };
    const std::vector<Case> cases = {
        {"DeVaSys", 3},     {"devasys", 3},       {"Serial", 4},    {"uart", 4},        {"USB", 5},
        {"Test", 6},        {"GenericSerial", 7}, {"USBI2CPRO", 8}, {"vulusb", 9},      {"Tumbo/DSI", 11},
        {"TumboBoard", 11}, {"usb2", -1},         {"Orvane", -1},   {"CypressI2C", -1}, {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandAttributes::ParseDriverName(c.name), c.code) << c.name;

    auto* device = ReadAs<TagI2C>(R"(<r><i2c driver="uart"/></r>)", "r.i2c");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDriver(), 4);
}

TEST_F(CommandLanguageTest, BoolAttributeWords)
{
    for (const char* word : {"yes", "TRUE", "On", "1"})
        EXPECT_TRUE(CommandAttributes::ParseBoolAttribute("x", word)) << word;
    for (const char* word : {"no", "False", "OFF", "0"})
        EXPECT_FALSE(CommandAttributes::ParseBoolAttribute("x", word)) << word;
    // The words are matched whole and not read as numbers, so "01" is refused although it equals
    // 1, and an empty value does not count as false. The exception is a CString by value, so a
    // handler for std::exception would not see it.
    for (const char* word : {"maybe", "01", "", "2"})
        EXPECT_THROW(CommandAttributes::ParseBoolAttribute("x", word), CString) << word;
}

// The defaults come first: read and write, priority 50, no subaddresses and the three checks
// switched on. The second snippet then turns each check off with a different word and spelling, so
// that a value left at its default would show.
TEST_F(CommandLanguageTest, CommandAttributes)
{
    auto* command = ReadAs<TagCommand>("<r><i2c><command/></i2c></r>", "r.i2c.command");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetDirection(), TagCommand::kReadWrite);
    EXPECT_EQ(command->GetPriority(), 50);
    EXPECT_EQ(command->GetReadSubAddress(), -1);
    EXPECT_EQ(command->GetWriteSubAddress(), -1);
    EXPECT_TRUE(command->GetStatusOnRead());
    EXPECT_TRUE(command->GetReadyCheck());
    EXPECT_TRUE(command->GetErrorCheck());
    EXPECT_FALSE(command->IsRunAfter());
    EXPECT_EQ(command->GetHold(), "");

    command =
        ReadAs<TagCommand>(R"(<r><i2c><command ID="Gamma" if="pc_power" read="0x22" write="0x1234" pri="-1")"
                           R"( StatusOnRead="no" readycheck="off" ERRORCHECK="0" run="AFTER"/></i2c></r>)",
                           "r.i2c.command");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetId(), "Gamma");
    EXPECT_EQ(command->GetCondition(), "pc_power");
    EXPECT_EQ(command->GetReadSubAddress(), 0x22);
    EXPECT_EQ(command->GetWriteSubAddress(), 0x1234);
    EXPECT_EQ(command->GetPriority(), -1);
    EXPECT_FALSE(command->GetStatusOnRead());
    EXPECT_FALSE(command->GetReadyCheck());
    EXPECT_FALSE(command->GetErrorCheck());
    EXPECT_TRUE(command->IsRunAfter());

    struct Direction
    {
        const char* text;
        int direction;
    };
    // The codes work as two bits, 1 for reading and 2 for writing, so 3 is both. Each direction
    // has a long and a short form, in either case.
    const std::vector<Direction> directions = {
        {"readonly", 1}, {"r", 1},     {"READ", 1}, {"writeonly", 2},
        {"W", 2},        {"write", 2}, {"rw", 3},   {"ReadWrite", 3},
    };
    for (const Direction& d : directions)
    {
        command = ReadAs<TagCommand>(std::string("<r><i2c><command dir=\"") + d.text + "\"/></i2c></r>",
                                     "r.i2c.command");
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->GetDirection(), d.direction) << d.text;
    }
    // Three things at once: the long attribute names, an octal priority ("010" is 8), and a run
    // value other than "after", which is accepted and leaves the command not marked to run after.
    command = ReadAs<TagCommand>(R"(<r><i2c><command direction="w" priority="010" run="later"/></i2c></r>)",
                                 "r.i2c.command");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetDirection(), 2);
    EXPECT_EQ(command->GetPriority(), 8);
    EXPECT_FALSE(command->IsRunAfter());
    EXPECT_TRUE(command->CanWrite());
    EXPECT_FALSE(command->CanRead());
}

// A word for true stands for the ready expression of the device, a word for false for no hold-off,
// and other text is the expression itself. Where the device has no ready attribute, "on" gives the
// empty string.
TEST_F(CommandLanguageTest, HoldOffFollowsTheDevicesReadyExpression)
{
    struct Case
    {
        const char* device;
        const char* hold;
        const char* expression;
    };
    // The two READY rows differ in one point: entities in an attribute are not decoded, so the
    // escaped form is kept as an ordinary expression, while the literal <READY> is the marker that
    // the device's expression replaces.
    const std::vector<Case> cases = {
        {R"(<i2c ready="pc_status == 0">)", R"(hold="on")", "pc_status == 0"},
        {R"(<i2c ready="pc_status == 0">)", R"(holdoff="YES")", "pc_status == 0"},
        {R"(<i2c ready="pc_status == 0">)", R"(holdoffuntil="1")", "pc_status == 0"},
        {R"(<i2c ready="pc_status == 0">)", R"(hold="off")", ""},
        {R"(<i2c ready="pc_status == 0">)", R"(hold="pc_busy == 0")", "pc_busy == 0"},
        {R"(<i2c ready="pc_status == 0">)", R"(hold="&lt;READY&gt;")", "&lt;READY&gt;"},
        {R"(<i2c ready="pc_status == 0">)", R"(hold="<READY>")", "pc_status == 0"},
        {R"(<i2c>)", R"(hold="on")", ""},
        {R"(<i2c>)", "", ""},
    };
    for (const Case& c : cases)
    {
        auto* command = ReadAs<TagCommand>(
            std::string("<r>") + c.device + "<command " + c.hold + "/></i2c></r>", "r.i2c.command");
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->GetHold(), c.expression) << c.device << c.hold;
    }

    // The device's ready attribute may also come after the command element
    // is known (a device read later than its command): the marker is
    // resolved when the hold-off is asked for.
    auto* command = ReadAs<TagCommand>(R"(<r><i2c><command hold="on"/></i2c></r>)", "r.i2c.command");
    ASSERT_NE(command, nullptr);
    // The first command was read under a device with no ready attribute. Setting it now and
    // getting "pc_late" back shows that the hold-off is worked out at the call and not stored
    // while parsing.
    command->GetI2C()->SetAttribute("ready", "pc_late");
    EXPECT_EQ(command->GetHold(), "pc_late");
}

// A command looks for its device upwards through its parents. The nested one passes a loop and
// another command on the way to the <i2c> element; the orphan reaches the root without finding
// any.
TEST_F(CommandLanguageTest, CommandsFindTheirDevice)
{
    Tag* root =
        Read(R"(<r><i2c addr="0x36"><command id="Sweep"><loop var="i" from="0" to="3">)"
             R"(<command id="Brightness"/></loop></command></i2c><command id="orphan" hold="on"/></r>)");
    ASSERT_NE(root, nullptr) << errors.str();
    auto* nested = dynamic_cast<TagCommand*>(root->FindTag("r.i2c.command.loop.command"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetI2C()->GetAddress(), 0x36);

    auto* orphan = dynamic_cast<TagCommand*>(root->FindTag("r.command"));
    ASSERT_NE(orphan, nullptr);
    // Caught by hand instead of with EXPECT_THROW, because the text is checked too; the
    // ADD_FAILURE is what fails the test if nothing is thrown.
    try
    {
        orphan->GetI2C();
        ADD_FAILURE() << "a command outside any device found one";
    }
    catch (const CString& error)
    {
        EXPECT_EQ(error.str(), "Cannot find <i2c> parent tag");
    }
    // The hold-off of "on" needs the ready expression of a device, so asking for it fails in the
    // same way.
    EXPECT_THROW(orphan->GetHold(), CString);
}

TEST_F(CommandLanguageTest, StepAttributes)
{
    Tag* root =
        Read(R"(<r><i2c><command><setvar var="pc_count" value="pc_count + 1" if="pc_power" run="after"/>)"
             R"(<loop var="pc_i" from="0" to="255" step="51" while="pc_i &lt; 3" run="after"/>)"
             R"(<log tab="Custom" if="pc_power" clear="yes" run="after">x</log></command></i2c></r>)");
    ASSERT_NE(root, nullptr) << errors.str();
    auto* setvar = dynamic_cast<TagSetVar*>(root->FindTag("r.i2c.command.setvar"));
    ASSERT_NE(setvar, nullptr);
    EXPECT_EQ(setvar->GetVar(), "pc_count");
    EXPECT_EQ(setvar->GetValueExpression(), "pc_count + 1");
    EXPECT_EQ(setvar->GetCondition(), "pc_power");
    EXPECT_TRUE(setvar->IsRunAfter());
    // The field a setvar names exists as soon as the file is read.
    ASSERT_NE(FieldList::GetInstance().Find("PC_COUNT"), nullptr);
    // Reading the file creates the field but runs no step, so it has no value yet. The lookup
    // above in capitals also shows that field names ignore case.
    EXPECT_FALSE(FieldList::GetInstance().Find("pc_count")->HasValue());

    auto* loop = dynamic_cast<TagLoop*>(root->FindTag("r.i2c.command.loop"));
    ASSERT_NE(loop, nullptr);
    // The loop's bounds and step are kept as text, and the entity in the while expression is still
    // "&lt;" at this point.
    EXPECT_EQ(loop->GetVar(), "pc_i");
    EXPECT_EQ(loop->GetFrom(), "0");
    EXPECT_EQ(loop->GetTo(), "255");
    EXPECT_EQ(loop->GetStep(), "51");
    EXPECT_EQ(loop->GetWhile(), "pc_i &lt; 3");
    EXPECT_TRUE(loop->IsRunAfter());

    auto* log = dynamic_cast<TagLog*>(root->FindTag("r.i2c.command.log"));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetTab(), "Custom");
    EXPECT_EQ(log->GetCondition(), "pc_power");
    EXPECT_TRUE(log->GetClear());
    EXPECT_TRUE(log->IsRunAfter());
}

// Wrong attributes, values and child elements must stop the parse with the exact message and
// position.
TEST_F(CommandLanguageTest, ErrorTextsWithLineAndColumn)
{
    struct Case
    {
        const char* snippet;
        const char* error;
    };
    // Each error stands on line 2 of its file.
    const std::vector<Case> cases = {
        {"<r>\n<i2c port=\"1\"/></r>", "Error at line: 2, column: 16\nUnrecognized I2C attribute: port"},
        {"<r>\n<i2c driver=\"usb2\"/></r>",
         "Error at line: 2, column: 21\nUnrecognized I2C driver value: usb2"},
        {"<r>\n<i2c driver=\"Orvane\"/></r>",
         "Error at line: 2, column: 23\nUnrecognized I2C driver value: Orvane"},
        {"<r><i2c>\n<command bogus=\"1\"/></i2c></r>",
         "Error at line: 2, column: 21\nUnrecognized Command attribute: bogus"},
        {"<r><i2c>\n<command dir=\"both\"/></i2c></r>",
         "Error at line: 2, column: 22\nUnrecognized command direction: both"},
        {"<r><i2c>\n<command StatusOnRead=\"maybe\"/></i2c></r>",
         "Error at line: 2, column: 32\nUnrecognized attribute StatusOnRead value: maybe"},
        {"<r><i2c>\n<command readycheck=\"2\"/></i2c></r>",
         "Error at line: 2, column: 26\nUnrecognized attribute readycheck value: 2"},
        {"<r><i2c><command>\n<setvar val=\"1\"/></command></i2c></r>",
         "Error at line: 2, column: 18\nUnrecognized SetVar attribute: val"},
        {"<r><i2c><command>\n<loop until=\"1\"/></command></i2c></r>",
         "Error at line: 2, column: 18\nUnrecognized Loop attribute: until"},
        {"<r><i2c><command>\n<log color=\"red\"/></command></i2c></r>",
         "Error at line: 2, column: 19\nUnrecognized Log attribute: color"},
        {"<r><i2c><command>\n<log clear=\"sometimes\"/></command></i2c></r>",
         "Error at line: 2, column: 25\nUnrecognized attribute clear value: sometimes"},
        {"<r><log>text\n <p>para</p></log></r>",
         "Error at line: 2, column: 5\nUnsupported tag under <log> tag: p"},
        {"<r><log><b>\n<byte/></b></log></r>",
         "Error at line: 2, column: 8\nUnsupported tag under <log> tag: byte"},
        {"<r><log>\n<value form=\"integer\">1</value></log></r>",
         "Error at line: 2, column: 23\nUnrecognized <value> attribute: form"},
        {"<r><log>\n<value format=\"float0\">1</value></log></r>",
         "Error at line: 2, column: 24\nBad float format: float0"},
        {"<r><i2c><command>\n<int16 endian=\"middle\"/></command></i2c></r>",
         "Error at line: 2, column: 25\nUnexpected value of endian tag (middle) should be \"little\" or "
         "\"big\""},
        // the panel language's own elements in the same file
        {"<r><ui>\n<page id=\"p\" lazy=\"yes\"/></ui></r>",
         "Error at line: 2, column: 26\nBad value for <page> lazy= option: yes"},
    };
    // The column counts from 1 and is the one just after the tag's closing bracket, not that of
    // the wrong attribute. For example, the 15 characters of <i2c port="1"/> end in column 15, so
    // the error says 16.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.snippet), c.error) << c.snippet;
}

// Unlike <log>, which refuses an attribute it does not know, the formatting elements inside it
// keep whatever they are given.
TEST_F(CommandLanguageTest, FormattingElementsKeepAnyAttribute)
{
    Tag* root = Read(R"(<r><log><b color="red">x</b><info level="2">y</info></log></r>)");
    ASSERT_NE(root, nullptr) << errors.str();
    EXPECT_EQ(root->FindTag("r.log.b")->GetAttribute("color", ""), "red");
    EXPECT_EQ(root->FindTag("r.log.info")->GetAttribute("level", ""), "2");
}

TEST_F(CommandLanguageTest, LogTextWithFormattingGoesToTheToolsChannel)
{
    // A <log> without a tab writes to the stream of the current host, so the host has to exist
    // before Write is called. The stream passed to Write is not the one checked, hence its name.
    FakeHost host;
    FieldList::GetInstance().SetValue("pc_power", Value(1));
    auto* log = ReadAs<TagLog>(R"(<r><log if="pc_power">Power\tis <b>on</b>, <i>input <u>HDMI</u></i>)"
                               R"(<error>E</error><warning>W</warning><info>I</info>\n</log></r>)",
                               "r.log");
    ASSERT_NE(log, nullptr);
    tostream ignored;
    log->Write(ignored);
    // The snippet is a raw string, so its \t and \n reach the log element as a backslash and a
    // letter and come out as a real tab and line end. Blanks next to a child element are lost: "is
    // " before <b> is written as "is". Nested styles close from the inside out.
    EXPECT_EQ(host.buffer.transcript,
              "{Show}Power\tis{SetBold}on{EndBold},{SetItalic}input{SetUnderline}HDMI"
              "{EndUnderline}{EndItalic}{BeginError}E{SetNormal}{BeginWarning}W{SetNormal}"
              "{BeginDebug}I{SetNormal}\n{sync}");

    // A false condition writes nothing; a broken one says which.
    host.buffer.transcript.clear();
    // The same element is written again with the field changed, so the condition is evaluated at
    // each Write. When it is false, not even the {Show} and {sync} marks appear.
    FieldList::GetInstance().SetValue("pc_power", Value(0));
    log->Write(ignored);
    EXPECT_EQ(host.buffer.transcript, "");
    // The broken expression passes the parse and fails at Write. This read also deletes the
    // element used above, so the old pointer must not be used from here on.
    auto* broken = ReadAs<TagLog>(R"(<r><log if="pc_nothing + ">x</log></r>)", "r.log");
    ASSERT_NE(broken, nullptr);
    try
    {
        broken->Write(ignored);
        ADD_FAILURE() << "a broken condition was evaluated";
    }
    catch (const CString& error)
    {
        // Just the start is compared; more text may follow the line end.
        EXPECT_THAT(error.str(), testing::StartsWith("Bad \"if\" expression: pc_nothing + \n"));
    }
}

// No host is set up here: a log with a tab finds its channel by name and does not need the tool.
TEST_F(CommandLanguageTest, LogWithATabWritesToThatChannelAndMayClearIt)
{
    const std::string channel = "Command Language Test";
    // Starts from a channel with nothing in it, since channels are found by name across the
    // process and the line count at the end depends on it.
    RemoveLogChannel(channel);
    zyn::test::RecordingListener listener;
    ASSERT_TRUE(RegisterLogListener(channel, &listener));
    {
        tostream earlier(channel.c_str());
        earlier << "old line" << std::endl;
    }
    auto* log =
        ReadAs<TagLog>(R"(<r><log tab="Command Language Test" clear="on">Sweep done\n</log></r>)", "r.log");
    ASSERT_NE(log, nullptr);
    tostream ignored;
    log->Write(ignored);
    UnregisterLogListener(channel, &listener);
    FlushLogListeners();
    EXPECT_EQ(listener.Count("cleared " + channel), 1);
    EXPECT_THAT(listener.events, testing::Contains("line " + channel + ":Sweep done\n"));
    LogChannel* written = FindLogChannel(channel);
    ASSERT_NE(written, nullptr);
    // The line written before the log element ran was cleared; without clear="on" there would be
    // two.
    EXPECT_EQ(written->GetLineCount(), 1u);
    RemoveLogChannel(channel);
}

TEST_F(CommandLanguageTest, ValuesInLogTextAreFormatted)
{
    FakeHost host;
    FieldList& fields = FieldList::GetInstance();
    fields.SetValue("pc_count", Value(5));
    fields.SetValue("pc_gamma", Value(220u));
    fields.SetValue("pc_minus", Value(-1));
    fields.SetValue("pc_name", Value("A\r\nB"));
    auto* log =
        ReadAs<TagLog>(R"(<r><log>Count=<value format="integer">pc_count + 1</value>\n)"
                       R"(<value format="Decimal2">pc_gamma</value> <value>pc_minus</value>)"
                       R"( <value format="unsigned">pc_minus</value> <value format="text">pc_name</value>)"
                       R"(</log></r>)",
                       "r.log");
    ASSERT_NE(log, nullptr);
    auto* first = dynamic_cast<TagValue*>(log->FindChild("value"));
    ASSERT_NE(first, nullptr);
    // The format word is held as a code, and "integer" is 0.
    EXPECT_EQ(first->GetFormat(), 0);
    tostream ignored;
    log->Write(ignored);
    // The values run together because the blanks between the elements are dropped: "2.2" is 220
    // with two decimals and no trailing zero, then "-1", then 4294967295, which is the same -1
    // read as 32 unsigned bits, then the name with its carriage return removed.
    EXPECT_EQ(host.buffer.transcript, "{Show}Count=6\n2.2-14294967295A\nB{sync}");

    auto* broken = ReadAs<TagLog>(R"(<r><log>x=<value>pc_missing</value></log></r>)", "r.log");
    ASSERT_NE(broken, nullptr);
    try
    {
        broken->Write(ignored);
        ADD_FAILURE() << "a missing field was formatted";
    }
    catch (const CString& error)
    {
        // The element puts its own line with the expression in front, and the evaluator's reason
        // follows on the next.
        EXPECT_EQ(error.str(), "Bad <value> expression: pc_missing\nCan't find: pc_missing");
    }
}

TEST_F(CommandLanguageTest, PanelElementsOfTheSameFileAreTheLayoutLanguages)
{
    // Uses a parser of its own, because the panel's root is asked from the parser. The tree is not
    // taken out, so these pointers hold while the parser is in scope.
    I2CParser parser(&errors);
    ASSERT_TRUE(parser.ParseText(R"(<demo><ui><page id="Demo"><CheckBox id="pc_power" x="8" y="8"/>)"
                                 R"(<text x="8" y="b+4" value="v"/></page></ui><i2c addr="0x36"/></demo>)",
                                 "demo.projector"))
        << errors.str();
    TagUI* ui = parser.GetUI();
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(dynamic_cast<TagChkBox*>(parser.GetRoot()->FindTag("demo.ui.page.checkbox")), nullptr);
    EXPECT_NE(dynamic_cast<TagText*>(parser.GetRoot()->FindTag("demo.ui.page.text")), nullptr);
    EXPECT_NE(dynamic_cast<TagI2C*>(parser.GetRoot()->FindTag("demo.i2c")), nullptr);
}

TEST_F(CommandLanguageTest, NothingIsWrittenToTheNullStream)
{
    // The formatting element is written directly, without a <log> around it, so the transcript
    // below has no {Show} or {sync}.
    auto* log = ReadAs<TagLogFormatting>(R"(<r><b>text<i>more</i></b></r>)", "r.b");
    ASSERT_NE(log, nullptr);
    log->Write(GetNullStream()); // must neither write nor format
    zyn::test::RecordingStreambuf buffer;
    tostream stream(&buffer);
    log->Write(stream);
    EXPECT_EQ(buffer.transcript, "{SetBold}text{SetItalic}more{EndItalic}{EndBold}");
}

TEST_F(CommandLanguageTest, TransportsByDriver)
{
    // The driver table is shared through Instance(), so the override stands before the first
    // change to it.
    I2CDriverTable::Override restore;
    int made = 0;
    // 6 is the code of the "Test" driver. The factory counts its calls in a local, so it must not
    // be called after this test has returned.
    I2CDriverTable::Instance().Set(6,
                                   [&](tostream*, int type)
                                   {
                                       ++made;
                                       return std::make_unique<StubI2C>(type);
                                   });
    Tag* root = Read(R"(<r><i2c driver="Test"/><i2c driver="test"/><i2c/><i2c driver="DeVaSys"/></r>)");
    ASSERT_NE(root, nullptr) << errors.str();
    std::vector<TagI2C*> devices;
    TagPosition position = root->GetFirstChildPosition();
    while (Tag* child = root->GetNextChild(position))
        devices.push_back(dynamic_cast<TagI2C*>(child));
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(made, 0) << "nothing is opened while the file is read";

    I2C* first = devices[0]->GetTransport();
    I2C* second = devices[1]->GetTransport();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "each device has its own link";
    EXPECT_EQ(devices[0]->GetTransport(), first) << "made once and kept";
    EXPECT_EQ(made, 2);
    // The stub was given the type the table passed to the factory, so this shows that the driver
    // code arrives there.
    EXPECT_EQ(first->TypeID(), 6);

    // Without a driver the tool's link is used, and there is none without
    // the tool.
    EXPECT_EQ(devices[2]->GetTransport(), nullptr);
    {
        // The same device gave null a moment ago; now that a host exists it gives the host's link,
        // so the earlier null was not kept.
        FakeHost host;
        EXPECT_EQ(devices[2]->GetTransport(), &host.link);
    }
    // A code with no transport class gives none, and is not retried.
    I2CDriverTable::Instance().Remove(3);
    // The fallback goes as well as the entry, so that nothing in the table can make a link for
    // code 3.
    I2CDriverTable::Instance().SetFallback({});
    EXPECT_EQ(devices[3]->GetTransport(), nullptr);
}

TEST_F(CommandLanguageTest, TestDriverIsTheScriptedTesterWithTheChosenScript)
{
    zyn::test::TempDir folder;
    const std::string script = (folder / "demo.i2c").string();
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // on disk before the tester opens it.
    std::ofstream(script) << "ReadStr 37 0 2 12 34\n";
    int asked = 0;
    I2CTester::ChooserOverride chooser(
        [&]
        {
            ++asked;
            return CString(script.c_str());
        });
    auto* device = ReadAs<TagI2C>(R"(<r><i2c addr="0x36" driver="Test"/></r>)", "r.i2c");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(asked, 0) << "reading the file asks for no script";

    auto* tester = dynamic_cast<I2CTester*>(device->GetTransport());
    ASSERT_NE(tester, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(tester->ScriptPath(), script.c_str());
    std::uint8_t reply[2] = {};
    // The call matches the script line by address 37 and length 2. In the 8-bit form of an I2C
    // address the lowest bit marks a read, so 0x37 is the device's 0x36 read from.
    EXPECT_EQ(tester->ReadStr(0x37, reply, 2), 0);
    EXPECT_EQ(zyn::test::Hex(reply, 2), "12 34");
}

TEST_F(CommandLanguageTest, CommandWideEncodeDecodeAndSize)
{
    FieldList& fields = FieldList::GetInstance();
    fields.SetValue("pc_power", Value(1));
    fields.SetValue("pc_mute", Value(1));
    fields.SetValue("pc_input", Value(1));
    fields.SetValue("pc_gamma", Value(220));
    fields.SetValue("pc_name", Value("AB"));
    auto* command =
        ReadAs<TagCommand>(R"(<r><i2c><command id="c">)"
                           R"(<byte usage="parameter" value="0x07"/>)"
                           R"(<byte><var id="pc_power" writemask="0x01" readmask="0x01"/>)"
                           R"(<var id="pc_mute" writemask="0x01" readmask="0x02" shiftby="-1"/>)"
                           R"(<var id="pc_input" writemask="0x03" readmask="0x30" shiftby="-4"/></byte>)"
                           R"(<setvar var="pc_x" value="1"/>)"
                           R"(<int16 var="pc_gamma" endian="big"/>)"
                           R"(<string var="pc_name" maxlen="4" end="\0"/>)"
                           R"(</command></i2c></r>)",
                           "r.i2c.command");
    ASSERT_NE(command, nullptr);
    // The parameter byte, the bit byte, the int16 and the string of at most 4 take 1 + 1 + 2 + 4 =
    // 8; the <setvar> adds nothing. A first argument of 1 leaves the parameter byte out, giving 7,
    // and 2 counts that byte alone.
    EXPECT_EQ(command->GetSize(0, 0), 8);
    EXPECT_EQ(command->GetSize(1, 1), 7);
    EXPECT_EQ(command->GetSize(2, 1), 1);

    std::vector<std::uint8_t> buffer(8, 0);
    // The zero-byte marker is written, not left to the buffer: all 8 bytes.
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xAA});
    EXPECT_EQ(command->Encode(nullptr, buffer.data(), 8, 0), 8);
    // The second byte joins three fields: power 1, mute 1 moved up by one to 0x02, and input 1
    // moved up by four to 0x10, together 0x13. A negative shiftby thus shifts left on writing.
    // Then come 220 as 00 DC, high byte first, and "AB" filled up with zeros to 4 bytes.
    EXPECT_EQ(zyn::test::Hex(buffer), "07 13 00 DC 41 42 00 00");
    std::vector<std::uint8_t> parameters(1, 0);
    EXPECT_EQ(command->Encode(nullptr, parameters.data(), 1, 2), 1);
    EXPECT_EQ(zyn::test::Hex(parameters), "07");

    // The budget is shared: what one tag wrote is gone for the next.
    std::vector<std::uint8_t> small(3, 0);
    // The first two bytes fit and leave one, which is too little for the int16.
    EXPECT_THROW(command->Encode(nullptr, small.data(), 3, 0), CString);

    // The reply has no parameter byte, so it begins with the bit byte. 0x13 masked with 0x30 is
    // 0x10, and shifted down by four gives input 1; 01 2C is 300, high byte first; the string ends
    // at its first zero, giving "DE".
    std::vector<std::uint8_t> reply = zyn::test::FromHex("13 01 2C 44 45 00 00");
    VariableMap variables;
    EXPECT_EQ(command->Decode(variables, reply.data(), 7), 7);
    EXPECT_EQ(zyn::test::DescribeAll(variables),
              "pc_gamma=Int [2C 01 00 00] \"300\"; pc_input=Unsigned [01 00 00 00] \"1\"; "
              "pc_mute=Unsigned [01 00 00 00] \"1\"; pc_name=String [44 45] \"DE\"; "
              "pc_power=Unsigned [01 00 00 00] \"1\"");
    // Decoding stops when the reply is used up.
    VariableMap partial;
    // One byte fills the three bit fields. The int16 and the string are left out of the map
    // without an error.
    EXPECT_EQ(command->Decode(partial, reply.data(), 1), 1);
    EXPECT_EQ(zyn::test::DescribeAll(partial), "pc_input=Unsigned [01 00 00 00] \"1\"; "
                                               "pc_mute=Unsigned [01 00 00 00] \"1\"; "
                                               "pc_power=Unsigned [01 00 00 00] \"1\"");
}
TEST_F(CommandLanguageTest, DataTagsAddedOrRemovedLaterCount)
{
    FieldList::GetInstance().SetValue("pc_a", Value(1));
    auto* command = ReadAs<TagCommand>(R"(<r><i2c><command><byte value="1"/><int16 value="2"/>)"
                                       R"(<byte><foo/><var id="pc_a"/></byte></command></i2c></r>)",
                                       "r.i2c.command");
    ASSERT_NE(command, nullptr);
    // One byte, an int16 and another byte: 1 + 2 + 1 = 4.
    EXPECT_EQ(command->GetSize(0, 0), 4);
    std::vector<std::uint8_t> buffer(8, 0);
    // Room is not the cause, as 8 bytes are more than the 4 needed: the <foo/> inside the last
    // byte is no element it can encode.
    EXPECT_THROW(command->Encode(nullptr, buffer.data(), 8, 0), CString);

    // Detach the int16 and the stray child of the last byte; add a double.
    Tag* int16 = command->FindChild("int16");
    // Removing a child hands its ownership back, so the element lives on in this variable, outside
    // the command.
    std::unique_ptr<Tag> detached = command->RemoveChild(int16);
    ASSERT_NE(detached, nullptr);
    // The position is taken after the removal, so the children are now the two bytes; the first is
    // stepped over to reach the one with the bit field.
    TagPosition position = command->GetFirstChildPosition();
    command->GetNextChild(position);
    Tag* bits = command->GetNextChild(position);
    ASSERT_NE(bits, nullptr);
    // The removed element comes back as a temporary and is deleted at the end of this statement.
    EXPECT_NE(bits->RemoveChild(bits->FindChild("foo")), nullptr);
    auto added = std::make_unique<TagDouble>("double");
    added->SetAttribute("value", "1.5");
    // The command takes the element over, and null is what a successful add returns.
    EXPECT_EQ(command->AddChild(std::move(added)), nullptr);

    // The size follows the children as they are now: 1 + 1 + 8 for the double.
    EXPECT_EQ(command->GetSize(0, 0), 10);
    buffer.assign(10, 0);
    EXPECT_EQ(command->Encode(nullptr, buffer.data(), 10, 0), 10);
    // After the two bytes of value 1 comes 1.5 as a double, which is 3FF8 followed by zeros,
    // written low byte first.
    EXPECT_EQ(zyn::test::Hex(buffer), "01 01 00 00 00 00 00 00 F8 3F");
}
} // namespace
