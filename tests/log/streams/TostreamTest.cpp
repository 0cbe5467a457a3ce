#include "log/LogTestSupport.h"

#include "log/core/LogLevel.h"
#include "log/streams/NullStreamBuf.h"
#include "log/streams/tostream.h"
#include "platform/CString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace zyn::test
{
namespace
{
class TostreamTest : public LogTest
{
};

// Every writer of the stream family, applied to one stream.
struct Writer
{
    const char* name;
    std::function<void(tostream&)> write;
};

const unsigned char kBytes[3] = {0x01, 0x0a, 0xff};
const unsigned char kOther[3] = {0x01, 0x0b, 0xff};

const std::vector<Writer>& AllWriters()
{
    static const std::vector<Writer> writers = {
        {"const char*", [](tostream& s) { s << "text"; }},
        {"std::string", [](tostream& s) { s << std::string("text"); }},
        {"string_view", [](tostream& s) { s << std::string_view("text"); }},
        {"CString", [](tostream& s) { s << CString("text"); }},
        {"char", [](tostream& s) { s << 'c'; }},
        {"signed char", [](tostream& s) { s << static_cast<signed char>('c'); }},
        {"unsigned char", [](tostream& s) { s << static_cast<unsigned char>('c'); }},
        {"bool", [](tostream& s) { s << true; }},
        {"short", [](tostream& s) { s << static_cast<short>(-3); }},
        {"unsigned short", [](tostream& s) { s << static_cast<unsigned short>(3); }},
        {"int", [](tostream& s) { s << -3; }},
        {"unsigned", [](tostream& s) { s << 3u; }},
        {"long", [](tostream& s) { s << -3L; }},
        {"unsigned long", [](tostream& s) { s << 3UL; }},
        {"long long", [](tostream& s) { s << -3LL; }},
        {"unsigned long long", [](tostream& s) { s << 3ULL; }},
        {"float", [](tostream& s) { s << 1.5f; }},
        {"double", [](tostream& s) { s << 1.5; }},
        {"long double", [](tostream& s) { s << 1.5L; }},
        {"std::hex", [](tostream& s) { s << std::hex; }},
        {"std::endl", [](tostream& s) { s << std::endl; }},
        {"std::flush", [](tostream& s) { s << std::flush; }},
        {"LogNormal", [](tostream& s) { s << LogNormal; }},
        {"LogPlain", [](tostream& s) { s << LogPlain; }},
        {"LogBold", [](tostream& s) { s << LogBold; }},
        {"LogItalic", [](tostream& s) { s << LogItalic; }},
        {"LogUnderline", [](tostream& s) { s << LogUnderline; }},
        {"LogEndBold", [](tostream& s) { s << LogEndBold; }},
        {"LogEndItalic", [](tostream& s) { s << LogEndItalic; }},
        {"LogEndUnderline", [](tostream& s) { s << LogEndUnderline; }},
        {"LogDebug", [](tostream& s) { s << LogDebug; }},
        {"LogWarning", [](tostream& s) { s << LogWarning; }},
        {"LogError", [](tostream& s) { s << LogError; }},
        {"HexDump", [](tostream& s) { s << HexDump(kBytes, 3); }},
        {"HexDump empty", [](tostream& s) { s << HexDump(kBytes, 0); }},
        {"HexDumpCompare", [](tostream& s) { s << HexDumpCompare(kBytes, 3, kOther); }},
        {"LogWarningBanner", [](tostream& s) { LogWarningBanner banner(s, "w"); }},
        {"LogErrorBanner", [](tostream& s) { LogErrorBanner banner(s, "e"); }},
    };
    return writers;
}

// A stream whose formatting buffer is the null buffer but which is not the
// global null stream: the writer rule must look at the buffer, not only at
// the stream's identity. Its stream buffer records, so anything that slips
// past the rule shows.
class NullFormattingStream : public tostream
{
public:
    explicit NullFormattingStream(RecordingStreambuf& sink)
        : tostream(static_cast<qv_streambuf*>(&GetNullStreamBuf()))
    {
        rdbuf(&sink);
    }
};

TEST_F(TostreamTest, NullStreamRuleHoldsForEveryWriter)
{
    RecordingListener listener;
    RegisterLogListener("", &listener);
    for (const Writer& writer : AllWriters())
    {
        SCOPED_TRACE(writer.name);
        RecordingStreambuf sink;
        NullFormattingStream stream(sink);
        stream.flushOnEndl = true;
        writer.write(stream);
        EXPECT_EQ(sink.transcript, "");
        EXPECT_TRUE(stream.good());

        GetNullStream().flushOnEndl = true;
        writer.write(GetNullStream());
        GetNullStream().flushOnEndl = false;
        EXPECT_TRUE(GetNullStream().good());
    }
    UnregisterLogListener("", &listener);
    // Not even a flush got through.
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(TostreamTest, EveryWriterReachesARealBuffer)
{
    // The counterpart of the rule: the same writers are not silent elsewhere.
    for (const Writer& writer : AllWriters())
    {
        if (std::string_view(writer.name) == "std::hex")
            continue; // changes flags only; NumbersFollowTheStreamFlags shows it
        SCOPED_TRACE(writer.name);
        RecordingStreambuf buffer;
        tostream stream(&buffer);
        writer.write(stream);
        EXPECT_NE(buffer.transcript, "");
    }
}

TEST_F(TostreamTest, ManipulatorsCallTheirOperation)
{
    RecordingStreambuf buffer;
    tostream stream(&buffer);
    stream << LogNormal << LogPlain << LogBold << LogItalic << LogUnderline << LogEndBold << LogEndItalic
           << LogEndUnderline << LogDebug << LogWarning << LogError;
    EXPECT_EQ(buffer.transcript, "{SetNormal}{SetPlain}{SetBold}{SetItalic}{SetUnderline}{EndBold}{EndItalic}"
                                 "{EndUnderline}{BeginDebug}{BeginWarning}{BeginError}");
}

TEST_F(TostreamTest, EndlFlushesOnlyWithTheFlag)
{
    RecordingStreambuf buffer;
    tostream stream(&buffer);
    stream << "a" << std::endl;
    EXPECT_EQ(buffer.transcript, "a\n");
    stream.flushOnEndl = true;
    stream << "b" << std::endl;
    EXPECT_EQ(buffer.transcript, "a\nb\n{sync}");
    stream.flushOnEndl = false;
    stream << "c" << std::flush;
    EXPECT_EQ(buffer.transcript, "a\nb\n{sync}c{sync}");
}

TEST_F(TostreamTest, NamedStreamFlushReachesTheListenersOnlyWithTheFlag)
{
    tostream stream(ChannelName().c_str(), 256, 1);
    RecordingListener listener;
    RegisterLogListener("", &listener);
    for (int i = 0; i < 3; ++i)
        stream << "line " << i << std::endl;
    EXPECT_EQ(listener.Count("flush"), 0);
    EXPECT_EQ(listener.Count("line"), 3);
    stream.flushOnEndl = true;
    stream << "now" << std::endl;
    EXPECT_EQ(listener.Count("flush"), 1);
    UnregisterLogListener("", &listener);
}

TEST_F(TostreamTest, PutAreaIsHandedOverWhenFullAndOnSync)
{
    RecordingStreambuf buffer(4);
    tostream stream(&buffer);
    stream << "abcdefghij";
    EXPECT_EQ(buffer.transcript, "[abcd][efgh]");
    stream << std::flush;
    EXPECT_EQ(buffer.transcript, "[abcd][efgh][ij]{sync}");
    stream << "kl" << std::endl; // no flush-on-endl: the text waits
    EXPECT_EQ(buffer.transcript, "[abcd][efgh][ij]{sync}");
    stream.flushOnEndl = true;
    stream << 'm' << std::endl;
    EXPECT_EQ(buffer.transcript, "[abcd][efgh][ij]{sync}[kl\nm][\n]{sync}");
}

TEST_F(TostreamTest, NumbersFollowTheStreamFlags)
{
    RecordingStreambuf buffer;
    tostream stream(&buffer);
    stream << 255 << ' ' << std::hex << 255 << ' ' << static_cast<unsigned short>(0xabcd) << std::dec << ' '
           << 17 << ' ' << 2.5;
    EXPECT_EQ(buffer.transcript, "255 ff abcd 17 2.5");
}

// The text inserters take a shorter way to the buffer when the stream's
// state allows; what reaches the buffer and the state afterwards are those
// of the standard inserter, whatever the width, adjustment, fill, unitbuf,
// tie, error state and a buffer that takes less than it is given.
TEST_F(TostreamTest, TextInsertersActAsTheStandardOnes)
{
    // Takes at most `room` characters in all.
    struct Short : RecordingStreambuf
    {
        std::streamsize room = 3;
        std::streamsize xsputn(const char* text, std::streamsize count) override
        {
            const std::streamsize taken = std::min(count, room);
            room -= taken;
            transcript.append(text, static_cast<std::size_t>(taken));
            return taken;
        }
    };
    struct Case
    {
        const char* name;
        std::function<void(std::ostream&, std::ostream& tied)> prepare;
    };
    const Case cases[] = {
        {"plain", [](std::ostream&, std::ostream&) {}},
        {"width", [](std::ostream& s, std::ostream&) { s.width(6); }},
        {"left with fill",
         [](std::ostream& s, std::ostream&)
         {
             s.width(5);
             s.fill('*');
             s.setf(std::ios_base::left, std::ios_base::adjustfield);
         }},
        {"unitbuf", [](std::ostream& s, std::ostream&) { s.setf(std::ios_base::unitbuf); }},
        {"tied", [](std::ostream& s, std::ostream& tied) { s.tie(&tied); }},
        {"failed", [](std::ostream& s, std::ostream&) { s.setstate(std::ios_base::failbit); }},
    };
    for (const Case& c : cases)
    {
        for (bool shortBuffer : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (shortBuffer ? ", short buffer" : ""));
            Short ourBuffer, standardBuffer;
            RecordingStreambuf ourTie, standardTie;
            if (!shortBuffer)
                ourBuffer.room = standardBuffer.room = 1000;
            tostream ours(static_cast<qv_streambuf*>(&ourBuffer));
            std::ostream standard(&standardBuffer);
            std::ostream ourTied(&ourTie), standardTied(&standardTie);
            c.prepare(ours, ourTied);
            c.prepare(standard, standardTied);
            ours << "ab" << std::string("cd") << std::string_view("ef") << CString("gh");
            standard << "ab" << std::string("cd") << std::string_view("ef") << "gh";
            EXPECT_EQ(ourBuffer.transcript, standardBuffer.transcript);
            EXPECT_EQ(ourTie.transcript, standardTie.transcript);
            EXPECT_EQ(ours.rdstate(), standard.rdstate());
            EXPECT_EQ(ours.width(), standard.width());
        }
    }
}

TEST_F(TostreamTest, ForeignBufferTakesTextButNoFormatting)
{
    std::stringstream text;
    tostream stream(text.rdbuf());
    EXPECT_EQ(stream.GetFormattingBuffer(), nullptr);
    stream << "Error: " << LogError << "bad" << LogNormal << std::endl;
    EXPECT_EQ(text.str(), "Error: bad\n");
}

TEST_F(TostreamTest, NullForeignBufferGivesABadStreamThatWritesNothing)
{
    tostream stream(static_cast<std::streambuf*>(nullptr));
    EXPECT_TRUE(stream.bad());
    stream << "x" << 3 << LogError << HexDump(kBytes, 3) << std::endl;
    EXPECT_TRUE(stream.bad());
}

TEST_F(TostreamTest, DefaultStreamIsSilent)
{
    tostream stream;
    EXPECT_TRUE(IsNullStream(stream));
    EXPECT_TRUE(IsNullStream(GetNullStream()));
    RecordingStreambuf buffer;
    tostream real(&buffer);
    EXPECT_FALSE(IsNullStream(real));
}

TEST_F(TostreamTest, HexDumpLines)
{
    struct Case
    {
        std::size_t count;
        const char* expected;
    };
    unsigned char data[17];
    for (int i = 0; i < 17; ++i)
        data[i] = static_cast<unsigned char>(i * 15);
    const Case cases[] = {
        {0, "\n{sync}"},
        {3, "0000: 00 0f 1e\n"},
        {17, "0000: 00 0f 1e 2d 3c 4b 5a 69 78 87 96 a5 b4 c3 d2 e1\n0010: f0\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        RecordingStreambuf buffer;
        tostream stream(&buffer);
        stream << std::uppercase << std::showbase << std::left;
        stream.fill('*');
        stream << HexDump(data, c.count);
        EXPECT_EQ(buffer.transcript, c.expected);
        // The caller's formatting is back.
        stream << 10;
        EXPECT_EQ(buffer.transcript, std::string(c.expected) + "10");
        EXPECT_EQ(stream.fill(), '*');
    }
}

TEST_F(TostreamTest, HexDumpCompareColoursExactlyTheDifferingByte)
{
    const unsigned char data[3] = {0x01, 0x0a, 0xff};
    RecordingStreambuf same;
    tostream sameStream(&same);
    sameStream << HexDumpCompare(data, 3, data);
    EXPECT_EQ(same.transcript, "0000: {SetNormal}01 {SetNormal}0a {SetNormal}ff{SetNormal}\n\n");

    const unsigned char expected[3] = {0x01, 0x0b, 0xff};
    RecordingStreambuf differ;
    tostream differStream(&differ);
    differStream << HexDumpCompare(data, 3, expected);
    EXPECT_EQ(differ.transcript, "0000: {SetNormal}01 {BeginError}0a {SetNormal}ff{SetNormal}\n\n");

    RecordingStreambuf flushed;
    tostream flushedStream(&flushed);
    flushedStream.flushOnEndl = true;
    flushedStream << HexDumpCompare(data, 0, data);
    EXPECT_EQ(flushed.transcript, "\n{sync}");
}

TEST_F(TostreamTest, HexDumpCompareOnAChannelWrapsOnlyTheByte)
{
    LogChannel& channel = Channel();
    tostream stream(channel.GetName().c_str());
    const unsigned char data[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char expected[17];
    std::copy(std::begin(data), std::end(data), expected);
    expected[16] = 0x99;
    stream << HexDumpCompare(data, 17, expected);
    EXPECT_EQ(StoredText(channel), "0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n"
                                   "0010: <error>10</error>\n\n");
}

TEST_F(TostreamTest, Banners)
{
    RecordingStreambuf buffer;
    {
        tostream stream(&buffer);
        LogErrorBanner banner(stream, "it broke");
        stream << "detail\n";
    }
    const std::string equals(60, '=');
    EXPECT_EQ(buffer.transcript,
              "{BeginError}" + equals + "\nError: it broke\ndetail\n" + equals + "\n{SetNormal}");

    RecordingStreambuf warning;
    {
        tostream stream(&warning);
        LogWarningBanner banner(stream, "careful");
    }
    const std::string dashes(60, '-');
    EXPECT_EQ(warning.transcript,
              "{BeginWarning}" + dashes + "\nWarning: careful\n" + dashes + "\n{SetNormal}");
}

TEST_F(TostreamTest, FormatLimit)
{
    EXPECT_EQ(format("%d-%s", 7, "x"), "7-x");
    EXPECT_EQ(format("%.2f", 2.5), "2.50");
    EXPECT_EQ(format("%s", std::string(1023, 'a').c_str()), std::string(1023, 'a'));
    // Exactly the buffer's size: the last character has no room.
    EXPECT_EQ(format("%s", std::string(1024, 'b').c_str()), std::string(1023, 'b'));
    for (std::size_t length : {1025u, 1100u})
    {
        try
        {
            (void)format("%s", std::string(length, 'c').c_str());
            ADD_FAILURE() << "no exception for " << length;
        }
        catch (const std::length_error& e)
        {
            EXPECT_STREQ(e.what(), "tostream.h format > MAXSIZE of 1024");
        }
    }
}

TEST_F(TostreamTest, LevelNames)
{
    const char* expected[] = {"None", "Informational", "Normal", "Verbose", "Very Verbose", "Debug"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(LogLevelName(i), expected[i]);
    EXPECT_STREQ(LogLevelName(6), "Invalid Log Level Value");
    EXPECT_STREQ(LogLevelName(-1), "Invalid Log Level Value");
}

TEST_F(TostreamTest, NamedStreamOpensItsChannelOnlyWhenUsedAndLeavesIt)
{
    const std::string name = ChannelName("-stream");
    RemoveLogChannel(name);
    {
        tostream stream(name.c_str());
        EXPECT_EQ(FindLogChannel(name), nullptr);
        stream << "first" << std::endl;
    }
    ASSERT_NE(FindLogChannel(name), nullptr);
    {
        tostream again(name.c_str(), 256, 1);
        again << LogBold << "second" << std::endl;
    }
    EXPECT_EQ(StoredText(GetLogChannel(name)), "first\n<b>second\n");
}

TEST_F(TostreamTest, NamedStreamFindsAChannelRemovedAndOpenedAgain)
{
    const std::string name = ChannelName("-reopen");
    tostream stream(name.c_str());
    stream << "old\n";
    RemoveLogChannel(name);
    stream << "new\n";
    EXPECT_EQ(StoredText(GetLogChannel(name)), "new\n");
}

TEST_F(TostreamTest, BufferOperationsReachTheChannel)
{
    FakeLogHost host;
    LogChannel& channel = Channel();
    tostream stream(channel.GetName().c_str());
    qv_streambuf& buffer = *stream.GetFormattingBuffer();
    buffer.SetTitle("Title");
    EXPECT_EQ(channel.GetTitle(), "Title");
    EXPECT_EQ(buffer.SetLevel(4), 2);
    EXPECT_EQ(buffer.GetLevel(), 4);
    buffer.EnableLevels(true);
    EXPECT_TRUE(channel.LevelsEnabled());
    buffer.SetTextColor(0xff);
    EXPECT_EQ(buffer.GetTextColor(), 0xffu);
    EXPECT_EQ(buffer.GetReserved(), 0);
    buffer.Show();
    EXPECT_EQ(host.shown, std::vector<std::string>{channel.GetName()});
    stream << "x\n";
    buffer.Clear();
    EXPECT_EQ(channel.GetLineCount(), 0u);
}
} // namespace
} // namespace zyn::test
