#include "log/LogTestSupport.h"

#include "log/core/LogColors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

namespace zyn::test
{
namespace
{
class LogChannelTest : public LogTest
{
};

TEST_F(LogChannelTest, EscapesMarkupCharactersButReportsRawLines)
{
    LogChannel& channel = Channel();
    RecordingListener listener;
    RegisterLogListener(channel.GetName(), &listener);
    WriteChars(channel, "a<b & \"c\" 'd'>\n");
    UnregisterLogListener(channel.GetName(), &listener);
    EXPECT_EQ(StoredText(channel), "a&lt;b &amp; &quot;c&quot; &#39;d&#39;&gt;\n");
    EXPECT_EQ(listener.Count("line"), 1);
    EXPECT_EQ(listener.events.back(), "text " + channel.GetName());
    EXPECT_NE(std::find(listener.events.begin(), listener.events.end(),
                        "line " + channel.GetName() + ":a<b & \"c\" 'd'>\n"),
              listener.events.end());
    EXPECT_EQ(channel.GetLineCount(), 1u);
    EXPECT_EQ(channel.GetCurrentLine(), "");
}

TEST_F(LogChannelTest, MarkupSequences)
{
    struct Case
    {
        const char* name;
        std::function<void(LogChannel&)> write;
        const char* expected;
    };
    const Case cases[] = {
        {"colour then another (red in the low byte)",
         [](LogChannel& c)
         {
             c.SetTextColor(LogColor::Rgb(0xff, 0, 0));
             c.PutChar('r');
             c.SetTextColor(LogColor::Rgb(0, 0, 0xff));
             c.PutChar('b');
         },
         "<fg rgb=\"0000ff\">r</fg><fg rgb=\"ff0000\">b"},
        {"same colour twice writes nothing",
         [](LogChannel& c)
         {
             c.SetTextColor(0x00ff00);
             c.SetTextColor(0x00ff00);
             c.SetBackColor(0x123456);
             c.SetBackColor(0x123456);
         },
         "<fg rgb=\"00ff00\"><bg rgb=\"123456\">"},
        {"default colour element is never closed",
         [](LogChannel& c)
         {
             c.SetTextColor(0x0000ff);
             c.SetTextColor(LogColor::kDefaultText);
             c.SetTextColor(0xff0000);
             c.SetBackColor(LogColor::kDefaultBack);
         },
         "<fg rgb=\"0000ff\"></fg><fg rgb=\"202020\"><fg rgb=\"ff0000\">"},
        {"custom marker bits are not written", [](LogChannel& c) { c.SetTextColor(0x3abcdef); },
         "<fg rgb=\"abcdef\">"},
        {"normal closes colours and sections in order",
         [](LogChannel& c)
         {
             c.BeginError();
             c.BeginDebug();
             c.BeginWarning();
             c.SetTextColor(1);
             c.SetBackColor(2);
             c.SetBold();
             c.SetNormal();
             c.SetNormal();
         },
         "<error><debug><warning><fg rgb=\"000001\"><bg "
         "rgb=\"000002\"><b></bg></fg></debug></warning></error>"},
        {"styles open once and close once",
         [](LogChannel& c)
         {
             c.SetBold();
             c.SetBold();
             c.SetItalic();
             c.SetUnderline();
             c.EndItalic();
             c.EndItalic();
             c.SetPlain();
             c.SetPlain();
         },
         "<b><i><u></i></b></u>"},
        {"sections open once",
         [](LogChannel& c)
         {
             c.BeginWarning();
             c.BeginWarning();
         },
         "<warning>"},
        {"table",
         [](LogChannel& c)
         {
             c.NextColumn();
             c.BeginTable();
             c.BeginTable();
             c.PutChar('1');
             c.NextColumn();
             c.PutChar('2');
             c.NextRow();
             c.PutChar('3');
             c.EndTable();
             c.EndTable();
             c.NextRow();
         },
         "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"},
    };
    FakeLogHost host;
    host.windowText = 0x202020;
    host.window = 0xeeeeee;
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogChannel& channel = Channel(std::to_string(index++));
        c.write(channel);
        EXPECT_EQ(StoredText(channel), c.expected);
    }
}

TEST_F(LogChannelTest, DefaultBackgroundElementTakesTheWindowColourOfTheMoment)
{
    LogChannel& channel = Channel();
    channel.SetBackColor(0x10);
    channel.SetBackColor(LogColor::kDefaultBack); // no host: white
    FakeLogHost host;
    host.window = 0xc0c0c0;
    channel.SetBackColor(0x20);
    channel.SetBackColor(LogColor::kDefaultBack);
    EXPECT_EQ(StoredText(channel),
              "<bg rgb=\"000010\"></bg><bg rgb=\"ffffff\"><bg rgb=\"000020\"></bg><bg rgb=\"c0c0c0\">");
}

TEST_F(LogChannelTest, AnnouncesThePaneOnce)
{
    FakeLogHost host;
    LogChannel& channel = Channel();
    channel.PutChar('<'); // an entity alone does not announce
    EXPECT_TRUE(host.announced.empty());
    WriteChars(channel, "ab\ncd\n");
    EXPECT_EQ(host.announced, std::vector<std::string>{channel.GetName()});
    EXPECT_TRUE(channel.IsAnnounced());
}

TEST_F(LogChannelTest, TitleChangeIsDispatched)
{
    LogChannel& channel = Channel();
    EXPECT_EQ(channel.GetTitle(), channel.GetName());
    RecordingListener listener;
    RegisterLogListener(channel.GetName(), &listener);
    channel.SetTitle("Pane");
    UnregisterLogListener(channel.GetName(), &listener);
    EXPECT_EQ(channel.GetTitle(), "Pane");
    EXPECT_EQ(listener.events, std::vector<std::string>{"title " + channel.GetName()});
}

// Runs as (level, mask, text) from the block's raw bytes.
struct RunInfo
{
    std::uint64_t level;
    std::uint64_t mask;
    std::string text;
    friend bool operator==(const RunInfo&, const RunInfo&) = default;
};

std::vector<RunInfo> Runs(LogChannel& channel)
{
    std::vector<RunInfo> runs;
    LogIterator it(channel);
    LogToken token;
    while (it.Next(token))
    {
        if (token.kind == LogToken::RunStart)
        {
            const auto header =
                token.block->Header(static_cast<std::uint32_t>(token.first - token.block->Buffer()));
            runs.push_back({header.Level(), header.Mask(), ""});
        }
        else if (token.kind != LogToken::BlockStart)
        {
            runs.back().text.append(token.first, token.last + 1);
        }
    }
    return runs;
}

TEST_F(LogChannelTest, TagsSwitchRuns)
{
    LogChannel& channel = Channel();
    channel.PutChar('a');
    channel.BeginTag("t0");
    channel.BeginTag("t1");
    channel.PutChar('b');
    channel.BeginTag("t1"); // already open: nothing
    channel.EndTag("nope"); // unknown: nothing
    channel.EndTag("t0");
    channel.PutChar('c');
    channel.EndTag("t0"); // not open: nothing
    channel.EndTag("t1");
    channel.BeginTag("t0");
    channel.PutChar('d');
    // "t1" and "t0" were rewritten in place while their run had no text.
    const std::vector<RunInfo> expected = {{2, 0, "a"}, {2, 3, "b"}, {2, 2, "c"}, {2, 1, "d"}};
    EXPECT_EQ(Runs(channel), expected);
    EXPECT_EQ(channel.GetTagNames().size(), 2u);
    EXPECT_EQ(channel.GetTagMask(), 1u);
}

TEST_F(LogChannelTest, TextLevelSwitchesRunsAndKeepsTheMask)
{
    LogChannel& channel = Channel();
    channel.BeginTag("x");
    channel.PutChar('a');
    EXPECT_EQ(channel.SetTextLevel(5, 1), (std::uint64_t{1} << 32) | 5);
    channel.PutChar('b');
    const std::vector<RunInfo> expected = {{2, 1, "a"}, {(std::uint64_t{1} << 32) | 5, 1, "b"}};
    EXPECT_EQ(Runs(channel), expected);
}

TEST_F(LogChannelTest, TagClosedAtABlockBoundaryIsNotCarriedIntoTheNextBlock)
{
    LogChannel& channel = Channel();
    channel.BeginTag("t");
    // Leave 31 bytes: no room for another aligned header and a byte.
    WriteChars(channel, std::string(TextBlock::kSize - TextBlock::kHeaderSize - 31, 'a'));
    channel.EndTag("t");
    ASSERT_EQ(channel.Blocks().size(), 2u);
    channel.PutChar('z');
    const std::vector<RunInfo> runs = Runs(channel);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].mask, 1u);
    EXPECT_EQ(runs[1].mask, 0u);
    EXPECT_EQ(runs[1].text, "z");
}

TEST_F(LogChannelTest, TagsBeyondTheSixtyFourthAreIgnored)
{
    LogChannel& channel = Channel();
    for (int i = 0; i < 64; ++i)
        channel.BeginTag(("t" + std::to_string(i)).c_str());
    EXPECT_EQ(channel.GetTagMask(), ~std::uint64_t{0});
    channel.BeginTag("t64");
    channel.EndTag("t64");
    EXPECT_EQ(channel.GetTagNames().size(), 64u);
    channel.EndTag("t63");
    EXPECT_EQ(channel.GetTagMask(), ~std::uint64_t{0} >> 1);
}

TEST_F(LogChannelTest, RunHeadersAreAlignedAndPaddingIsZero)
{
    LogChannel& channel = Channel();
    channel.PutChar('a');
    channel.BeginTag("x");
    channel.PutChar('b');
    const TextBlock& block = channel.Blocks().front();
    // 'a' at 24; the next header at the next multiple of 8.
    const auto first = block.Header(0);
    EXPECT_EQ(first.next, 32u);
    EXPECT_EQ(block.Header(32).previous, 0u);
    for (int i = 25; i < 32; ++i)
        EXPECT_EQ(block.Buffer()[i], '\0');
    EXPECT_EQ(block.WritePos(), 32u + 24u + 1u);
}

TEST_F(LogChannelTest, ClearResetsStateButKeepsTitleLevelsAndCurrentLine)
{
    LogChannel& channel = Channel();
    channel.SetTitle("T");
    channel.SetLevel(4);
    channel.SetTextLevel(3, 0);
    channel.EnableLevels(true);
    channel.SetBold();
    channel.BeginError();
    channel.BeginTable();
    channel.SetTextColor(5);
    channel.BeginTag("x");
    WriteChars(channel, "one\ntwo");
    RecordingListener listener;
    RegisterLogListener(channel.GetName(), &listener);
    channel.Clear();
    UnregisterLogListener(channel.GetName(), &listener);
    EXPECT_EQ(listener.events, std::vector<std::string>{"cleared " + channel.GetName()});
    EXPECT_TRUE(channel.Blocks().empty());
    EXPECT_EQ(channel.GetLineCount(), 0u);
    EXPECT_EQ(channel.GetTagMask(), 0u);
    EXPECT_TRUE(channel.GetTagNames().empty());
    EXPECT_FALSE(channel.IsBold() || channel.InError() || channel.InTable());
    EXPECT_EQ(channel.GetTextColor(), LogColor::kDefaultText);
    EXPECT_EQ(channel.GetTitle(), "T");
    EXPECT_EQ(channel.GetLevel(), 4);
    EXPECT_EQ(channel.GetTextLevel(), 3u);
    EXPECT_TRUE(channel.LevelsEnabled());
    EXPECT_EQ(channel.GetCurrentLine(), "two");
    WriteChars(channel, "\n");
    EXPECT_EQ(channel.GetLineCount(), 1u);
    EXPECT_EQ(StoredText(channel), "\n");
}

TEST_F(LogChannelTest, WriteTextCountsLinesAndDropsWhatNoBlockHolds)
{
    LogChannel& channel = Channel();
    EXPECT_EQ(channel.WriteText("<b>\n\n"), 2);
    EXPECT_EQ(channel.GetLineCount(), 2u);
    const std::string huge(TextBlock::kSize, 'x');
    EXPECT_EQ(channel.WriteText(huge.c_str()), 0);
    EXPECT_EQ(channel.GetLineCount(), 2u);
    channel.PutChar('y');
    EXPECT_EQ(StoredText(channel), "<b>\n\ny");
}

// A line of 40 bytes: 818 fit in a block's 32744 bytes of text.
const std::string kLine = std::string(39, 'x') + "\n";

TEST_F(LogChannelTest, BlockFillPoints)
{
    LogChannel& channel = Channel();
    OutputSettings::GetInstance().unlimitedOutput = true;
    const std::uint32_t capacity = TextBlock::kSize - TextBlock::kHeaderSize;
    WriteChars(channel, std::string(capacity, 'a'));
    ASSERT_EQ(channel.Blocks().size(), 1u);
    EXPECT_EQ(channel.Blocks().back().WritePos(), TextBlock::kSize);
    channel.PutChar('b');
    ASSERT_EQ(channel.Blocks().size(), 2u);
    EXPECT_TRUE(channel.Blocks().front().IsClosed());
    EXPECT_EQ(channel.Blocks().front().UsableEnd(), TextBlock::kSize);
    EXPECT_EQ(channel.Blocks().front().Header(0).next, TextBlock::kOtherBlock);
    EXPECT_EQ(channel.Blocks().back().Header(0).previous, TextBlock::kOtherBlock);

    // A run switch needs its aligned header and one byte: with 31 bytes left
    // at an aligned write position it no longer fits and closes the block.
    LogChannel& second = Channel("-switch");
    WriteChars(second, std::string(capacity - 31 - 1, 'a'));
    second.PutChar('a');  // write position now kSize - 31, not aligned
    second.BeginTag("t"); // header at kSize - 24 needs 25 bytes: refused
    EXPECT_EQ(second.Blocks().size(), 2u);
    EXPECT_EQ(second.Blocks().front().UsableEnd(), TextBlock::kSize - 31);

    // Mark-up is stored whole: an element that does not fit closes the block
    // even though single characters would.
    LogChannel& third = Channel("-markup");
    WriteChars(third, std::string(capacity - 2, 'a'));
    third.SetBold(); // "<b>" needs 3 bytes, 2 are left
    ASSERT_EQ(third.Blocks().size(), 2u);
    EXPECT_EQ(third.Blocks().front().UsableEnd(), TextBlock::kSize - 2);
    EXPECT_EQ(StoredText(third), std::string(capacity - 2, 'a') + "<b>");
}

TEST_F(LogChannelTest, TrimmingDropsOneOldestBlockPerLine)
{
    LogChannel& channel = Channel();
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.outputLines = 2000;
    settings.unlimitedOutput = true;
    for (int i = 0; i < 3000; ++i)
        WriteChars(channel, kLine);
    ASSERT_EQ(channel.Blocks().size(), 4u);
    ASSERT_EQ(channel.GetLineCount(), 3000u);
    const TextBlock* third = &*std::next(channel.Blocks().begin(), 2);
    const unsigned firstLines = channel.Blocks().front().LineCount();
    const unsigned secondLines = std::next(channel.Blocks().begin())->LineCount();
    EXPECT_EQ(firstLines, 818u);

    RecordingListener listener;
    RegisterLogListener(channel.GetName(), &listener);
    settings.unlimitedOutput = false;
    WriteChars(channel, kLine); // 3001 lines: the first block goes
    EXPECT_EQ(channel.Blocks().size(), 3u);
    EXPECT_EQ(channel.GetLineCount(), 3001u - firstLines);
    WriteChars(channel, std::string(39, 'y')); // no completed line: nothing
    EXPECT_EQ(channel.Blocks().size(), 3u);
    channel.PutChar('\n'); // still 2000 or more: the second block goes
    EXPECT_EQ(channel.Blocks().size(), 2u);
    EXPECT_EQ(channel.GetLineCount(), 3002u - firstLines - secondLines);
    EXPECT_EQ(&channel.Blocks().front(), third);
    WriteChars(channel, kLine); // below 2000: nothing
    EXPECT_EQ(channel.Blocks().size(), 2u);
    UnregisterLogListener(channel.GetName(), &listener);
    EXPECT_EQ(listener.Count("block"), 2);

    // The newest block is never dropped, however low the limit.
    settings.outputLines = 1;
    for (int i = 0; i < 5; ++i)
        WriteChars(channel, kLine);
    EXPECT_EQ(channel.Blocks().size(), 1u);
    EXPECT_GT(channel.GetLineCount(), 1u);
}

TEST_F(LogChannelTest, IteratorTokens)
{
    LogChannel& channel = Channel();
    // A stored br element counts as bold; an unknown element is text.
    channel.WriteText("<br><x>");
    WriteChars(channel, "a&b\n");
    channel.SetTextColor(0xff);
    channel.BeginTag("t");
    channel.PutChar('c');
    LogIterator it(channel);
    std::vector<std::pair<int, std::string>> tokens;
    LogToken token;
    while (it.Next(token))
        tokens.emplace_back(token.kind, token.last ? std::string(token.first, token.last + 1) : "");
    // 32 bytes of text from 24 end at 56, already a multiple of 8.
    ASSERT_EQ(channel.Blocks().front().Header(0).next, 56u);
    const std::vector<std::pair<int, std::string>> expected = {
        {LogToken::BlockStart, ""},
        {LogToken::RunStart, std::string(channel.Blocks().front().Buffer(), TextBlock::kHeaderSize + 1)},
        {LogToken::Bold, "<br>"},
        {LogToken::Text, "<x>"},
        {LogToken::Text, "a"},
        {LogToken::Entity, "&amp;"},
        {LogToken::Text, "b"},
        {LogToken::NewLine, "\n"},
        {LogToken::Foreground, "<fg rgb=\"0000ff\">"},
        {LogToken::RunStart, std::string(channel.Blocks().front().Buffer() + 56, TextBlock::kHeaderSize + 1)},
        {LogToken::Text, "c"},
    };
    EXPECT_EQ(tokens, expected);
}

TEST_F(LogChannelTest, ElementKinds)
{
    const std::pair<const char*, int> cases[] = {
        {"<fg rgb=\"000000\">", LogToken::Foreground},
        {"</fg>", LogToken::Foreground},
        {"<bg rgb=\"000000\">", LogToken::Background},
        {"</bg>", LogToken::Background},
        {"<b>", LogToken::Bold},
        {"</b>", LogToken::Bold},
        {"<i>", LogToken::Italic},
        {"</i>", LogToken::Italic},
        {"<u>", LogToken::Underline},
        {"</u>", LogToken::Underline},
        {"<debug>", LogToken::Debug},
        {"</debug>", LogToken::Debug},
        {"<warning>", LogToken::Warning},
        {"</warning>", LogToken::Warning},
        {"<error>", LogToken::Error},
        {"</error>", LogToken::Error},
        {"<table>", LogToken::Table},
        {"</table>", LogToken::Table},
        {"<td>", LogToken::Column},
        {"</td>", LogToken::Column},
        {"<tr>", LogToken::Row},
        {"</tr>", LogToken::Row},
        // First matching prefix wins: anything else after "<b" is bold.
        {"<br>", LogToken::Bold},
        {"<bgx>", LogToken::Bold},
        {"<x>", LogToken::Text},
        {"<fg>", LogToken::Text},
    };
    for (const auto& [element, kind] : cases)
    {
        const std::string text = element;
        EXPECT_EQ(LogIterator::ElementKind(text.data(), text.data() + text.size() - 1), kind) << element;
    }
}

TEST_F(LogChannelTest, IteratorResumesWhenTextArrives)
{
    LogChannel& channel = Channel();
    LogIterator it(channel);
    LogToken token;
    EXPECT_FALSE(it.Next(token));
    EXPECT_TRUE(it.AtEnd());
    channel.PutChar('a');
    std::string seen;
    auto drain = [&]
    {
        while (it.Next(token))
            if (token.kind == LogToken::Text || token.kind == LogToken::NewLine)
                seen.append(token.first, token.last + 1);
    };
    drain();
    EXPECT_EQ(seen, "a");
    WriteChars(channel, "bc\n"); // the same run grows
    drain();
    channel.BeginTag("t"); // a new run
    WriteChars(channel, "d");
    drain();
    EXPECT_EQ(seen, "abc\nd");
}

TEST_F(LogChannelTest, IteratorCrossesBlocksAndMovesOnWhenItsBlockIsTrimmed)
{
    LogChannel& channel = Channel();
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.outputLines = 1000;
    settings.unlimitedOutput = true;
    for (int i = 0; i < 2000; ++i)
        WriteChars(channel, kLine);
    ASSERT_EQ(channel.Blocks().size(), 3u);

    // Reads everything, crossing the block boundaries.
    LogIterator reader(channel);
    int lines = 0, blockStarts = 0;
    LogToken token;
    while (reader.Next(token))
    {
        lines += token.kind == LogToken::NewLine;
        blockStarts += token.kind == LogToken::BlockStart;
    }
    EXPECT_EQ(lines, 2000);
    EXPECT_EQ(blockStarts, 3);

    // One iterator parked inside the first block, which is then trimmed.
    LogIterator parked(channel);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(parked.Next(token));
    const TextBlock* first = &channel.Blocks().front();
    EXPECT_EQ(parked.CurrentBlock(), first);
    const TextBlock* second = &*std::next(channel.Blocks().begin());
    settings.unlimitedOutput = false;
    WriteChars(channel, kLine);
    ASSERT_EQ(&channel.Blocks().front(), second);
    EXPECT_EQ(parked.CurrentBlock(), second);
    ASSERT_TRUE(parked.Next(token));
    EXPECT_EQ(token.kind, LogToken::RunStart);
    EXPECT_EQ(token.block, second);
    ASSERT_TRUE(parked.Next(token));
    EXPECT_EQ(token.kind, LogToken::Text);
    EXPECT_EQ(token.first, second->Buffer() + TextBlock::kHeaderSize);
}

TEST_F(LogChannelTest, PositionsTakenDuringARemovalSkipTheBlockBeingRemoved)
{
    // The log view rebuilds from a fresh iterator while the oldest block is
    // being dropped: that block is still readable then, but must not be where
    // a new position lands. Iterators elsewhere stay where they are.
    LogChannel& channel = Channel();
    OutputSettings& settings = OutputSettings::GetInstance();
    settings.outputLines = 1000;
    settings.unlimitedOutput = true;
    for (int i = 0; i < 2000; ++i)
        WriteChars(channel, kLine);
    ASSERT_EQ(channel.Blocks().size(), 3u);
    const TextBlock* second = &*std::next(channel.Blocks().begin());
    LogIterator onLast(channel);
    ASSERT_TRUE(onLast.SeekBlock(&channel.Blocks().back()));

    struct Rebuilder : ILogNotify
    {
        const TextBlock* firstBlock = nullptr;
        const TextBlock* rewound = nullptr;
        bool soughtRemoved = true;
        void OnBlockRemoved(LogChannel& c, TextBlock& block) override
        {
            LogIterator fresh(c); // registers during the walk
            LogToken token;
            if (fresh.Next(token))
                firstBlock = token.block;
            fresh.Rewind();
            rewound = fresh.CurrentBlock();
            soughtRemoved = fresh.SeekBlock(&block);
        }
    } rebuilder;
    RegisterLogListener(channel.GetName(), &rebuilder);
    settings.unlimitedOutput = false;
    WriteChars(channel, kLine);
    UnregisterLogListener(channel.GetName(), &rebuilder);

    EXPECT_EQ(rebuilder.firstBlock, second);
    EXPECT_EQ(rebuilder.rewound, second);
    EXPECT_FALSE(rebuilder.soughtRemoved);
    EXPECT_EQ(onLast.CurrentBlock(), &channel.Blocks().back());
}

TEST_F(LogChannelTest, IteratorStartsAgainAfterClear)
{
    LogChannel& channel = Channel();
    WriteChars(channel, "old\n");
    LogIterator it(channel);
    LogToken token;
    while (it.Next(token))
    {
    }
    channel.Clear();
    EXPECT_TRUE(it.AtEnd());
    EXPECT_FALSE(it.Next(token));
    WriteChars(channel, "new");
    ASSERT_TRUE(it.Next(token));
    EXPECT_EQ(token.kind, LogToken::BlockStart);
    ASSERT_TRUE(it.Next(token));
    ASSERT_TRUE(it.Next(token));
    EXPECT_EQ(std::string(token.first, token.last + 1), "new");
}

TEST_F(LogChannelTest, SeekBlockAndRewind)
{
    LogChannel& channel = Channel();
    OutputSettings::GetInstance().unlimitedOutput = true;
    for (int i = 0; i < 900; ++i)
        WriteChars(channel, kLine);
    ASSERT_EQ(channel.Blocks().size(), 2u);
    LogIterator it(channel);
    EXPECT_TRUE(it.SeekBlock(&channel.Blocks().back()));
    LogToken token;
    ASSERT_TRUE(it.Next(token));
    EXPECT_EQ(token.kind, LogToken::RunStart);
    EXPECT_EQ(token.block, &channel.Blocks().back());
    EXPECT_FALSE(it.SeekBlock(nullptr));
    it.Rewind();
    EXPECT_EQ(it.CurrentBlock(), &channel.Blocks().front());
}

// What a channel holds: every block's bytes and line count, the channel's
// line count and unfinished line.
std::vector<std::string> Contents(const LogChannel& channel)
{
    std::vector<std::string> contents;
    for (const TextBlock& block : channel.Blocks())
    {
        const std::uint32_t end = block.IsClosed() ? block.UsableEnd() : block.WritePos();
        contents.push_back(std::string(block.Buffer(), end) + "|" + std::to_string(block.LineCount()));
    }
    contents.push_back("lines " + std::to_string(channel.GetLineCount()) + " current " +
                       channel.GetCurrentLine());
    return contents;
}

// Where two channels' contents first differ ("" when they are the same).
std::string FirstDifference(const LogChannel& a, const LogChannel& b)
{
    const std::vector<std::string> first = Contents(a), second = Contents(b);
    for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i)
    {
        if (first[i] == second[i])
            continue;
        const auto at = static_cast<std::size_t>(
            std::mismatch(first[i].begin(), first[i].end(), second[i].begin(), second[i].end()).first -
            first[i].begin());
        return "entry " + std::to_string(i) + " of " + std::to_string(first.size()) + ", byte " +
               std::to_string(at) + ": \"" + first[i].substr(at > 40 ? at - 40 : 0, 80) + "\" / \"" +
               second[i].substr(at > 40 ? at - 40 : 0, 80) + "\"";
    }
    return first.size() == second.size()
               ? ""
               : "entry counts " + std::to_string(first.size()) + " / " + std::to_string(second.size());
}

// Registered for the scope.
struct Listening
{
    Listening(const std::string& category, ILogNotify& listener) : category(category), listener(listener)
    {
        RegisterLogListener(category, &listener);
    }
    ~Listening() { UnregisterLogListener(category, &listener); }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    std::string category;
    ILogNotify& listener;
};

// A write (PutText) stores what character-by-character writing stores, and
// tells the listeners the same lines in the same order, with trimming,
// block and run changes in between: a generated corpus of writes over two
// channels, one fed per character.
TEST_F(LogChannelTest, WritesStoreWhatCharacterByCharacterWritingStores)
{
    OutputSettings::GetInstance().outputLines = 700;
    FakeLogHost host;
    LogChannel& whole = Channel("-whole");
    LogChannel& single = Channel("-single");
    RecordingListener wholeLines, singleLines;
    std::optional<Listening> listeningWhole(std::in_place, whole.GetName(), wholeLines);
    std::optional<Listening> listeningSingle(std::in_place, single.GetName(), singleLines);

    const std::string pieces[] = {"frame 12", "\n",   "<",           "&amp;", "'",
                                  "\"q\"",    ">",    "caf\xC3\xA9", "\t",    std::string(3000, 'x'),
                                  "a\nb\nc",  "\n\n", "<\n",         "end"};
    std::mt19937 random(42);
    for (int i = 0; i < 4000; ++i)
    {
        std::string text;
        for (int n = static_cast<int>(random() % 4); n >= 0; --n)
            text += pieces[random() % std::size(pieces)];
        whole.PutText(text.data(), text.size());
        WriteChars(single, text);
        switch (random() % 8)
        {
        case 0:
        {
            const std::uint32_t colour = random() % 2 ? 0x0000c0u : 0x00c000u;
            for (LogChannel* c : {&whole, &single})
                c->SetTextColor(colour);
            break;
        }
        case 1:
            for (LogChannel* c : {&whole, &single})
                c->SetTextLevel(static_cast<int>(i % 5), 0);
            break;
        case 2:
            for (LogChannel* c : {&whole, &single})
                i % 3 ? c->BeginTag("t") : c->EndTag("t");
            break;
        default:
            break;
        }
        if (i % 50 == 0)
        {
            ASSERT_EQ(FirstDifference(whole, single), "") << "after write " << i;
        }
    }
    EXPECT_EQ(FirstDifference(whole, single), "");
    listeningWhole.reset();
    listeningSingle.reset();
    EXPECT_GT(whole.Blocks().size(), 2u);
    EXPECT_GT(wholeLines.Count("block"), 0);

    // The same lines and block removals, in the same order; only the
    // text-added reports differ in number.
    const auto withoutTextAdded = [](std::vector<std::string> events, const std::string& name)
    {
        std::erase(events, "text " + name);
        for (std::string& event : events)
            if (const auto at = event.find(name); at != std::string::npos)
                event.erase(at, name.size());
        return events;
    };
    EXPECT_EQ(withoutTextAdded(wholeLines.events, whole.GetName()),
              withoutTextAdded(singleLines.events, single.GetName()));
    EXPECT_EQ(host.announced, (std::vector<std::string>{whole.GetName(), single.GetName()}));
}

// One text-added report per piece of a write that ends a line, and one for
// the rest, after the text is stored and the line reported. Characters stored
// as entities alone are not reported, as with PutChar.
TEST_F(LogChannelTest, WritesReportTextAddedOncePerLine)
{
    const struct
    {
        const char* text;
        std::vector<std::string> events; // "line <text>" / "text"
    } cases[] = {
        {"plain", {"text"}},
        {"ab\ncd", {"line ab\n", "text", "text"}},
        {"\n\n", {"line \n", "text", "line \n", "text"}},
        {"a<b", {"text"}},
        {"<&>", {}},
        {"<\n>", {"line <\n", "text"}},
        {"", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        LogChannel& channel = Channel(std::string("-") + c.text);
        const std::string prefix = channel.GetName();
        RecordingListener listener;
        RegisterLogListener(channel.GetName(), &listener);
        channel.PutText(c.text, std::strlen(c.text));
        UnregisterLogListener(channel.GetName(), &listener);
        std::vector<std::string> events;
        for (const std::string& event : listener.events)
            events.push_back(event == "text " + prefix ? "text" : "line " + event.substr(6 + prefix.size()));
        EXPECT_EQ(events, c.events);
    }
}

// The pane is announced when the first character other than an entity is
// stored: before the line it ends is reported, unless that character is the
// line end itself.
TEST_F(LogChannelTest, WritesAnnounceThePaneWhereCharacterWritingDoes)
{
    for (const char* text : {"a\n", "\n", "<\n", "<<", "x"})
    {
        SCOPED_TRACE(text);
        FakeLogHost host;
        LogChannel& channel = Channel(std::string("-") + text);
        struct Watcher : ILogNotify
        {
            FakeLogHost* host = nullptr;
            std::vector<std::size_t> announcedAtLine;
            void OnLine(const std::string&, const std::string&) override
            {
                announcedAtLine.push_back(host->announced.size());
            }
        } whole, single;
        whole.host = single.host = &host;
        LogChannel& twin = Channel(std::string("-twin") + text);
        RegisterLogListener(channel.GetName(), &whole);
        RegisterLogListener(twin.GetName(), &single);
        channel.PutText(text, std::strlen(text));
        const std::size_t afterWhole = host.announced.size();
        host.announced.clear();
        WriteChars(twin, text);
        UnregisterLogListener(channel.GetName(), &whole);
        UnregisterLogListener(twin.GetName(), &single);
        EXPECT_EQ(afterWhole, host.announced.size());
        EXPECT_EQ(whole.announcedAtLine, single.announcedAtLine);
    }
}

TEST_F(LogChannelTest, RegistryKeepsChannelsByExactName)
{
    LogChannel& lower = Channel("-a");
    LogChannel& upper = Channel("-A");
    EXPECT_NE(&lower, &upper);
    EXPECT_EQ(&GetLogChannel(lower.GetName()), &lower);
    const std::string name = lower.GetName();
    EXPECT_TRUE(RemoveLogChannel(name));
    EXPECT_FALSE(RemoveLogChannel(name));
    EXPECT_EQ(FindLogChannel(name), nullptr);
}
TEST_F(LogChannelTest, IteratorOutlivingItsChannelUnregistersSafely)
{
    const std::string name = ChannelName();
    auto iterator = std::make_unique<LogIterator>(GetLogChannel(name));
    const ILogNotify* registered = iterator.get();
    EXPECT_TRUE(RemoveLogChannel(name));
    iterator.reset(); // must not read the freed channel
    // And it took itself out of the registry.
    EXPECT_FALSE(UnregisterLogListener(name, const_cast<ILogNotify*>(registered)));
}

} // namespace
} // namespace zyn::test
