// The batch-file language: every command and its errors, as the run log and
// the link see them, on virtual time with a scripted link.
#include "projector/BatchTestSupport.h"

#include "log/core/LogFile.h"
#include "log/core/OutputSettings.h"
#include "projector/batch/BatchFilePage.h"
#include "support/FileBytes.h"
#include "support/FifoWait.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace
{
using namespace zyn::test;
using Lines = std::vector<std::string>;

// One interpreter with its page, events and link, and a folder for files.
class BatchRunFixture : public testing::Test
{
protected:
    // Only the address of link is stored, so the transport a test swaps in must be put back before
    // it goes out of scope. LostBatchLink below is such a case.
    BatchRunFixture() { host.transport = &link; }

    // The name may hold a folder, as in "sub/next.bf"; missing folders are made first. Binary mode
    // writes the body byte for byte, and a file already there under that name is replaced.
    std::string Write(const std::string& name, const std::string& body)
    {
        const std::filesystem::path path = dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << body;
        return path.string();
    }
    // Keeps the full path in the path member, which Body() and many expectations read. The
    // interpreter is the fixture's own, so options and a write delay set in one run carry over to
    // the next Run() of the same test.
    int Run(const std::string& body, const std::string& name = "t.bf")
    {
        path = Write(name, body);
        return interpreter.RunBatchFile(path.c_str());
    }
    Lines Log() const { return host.log.buffer.Lines(); }
    // The log between "Batchfile Start" and the end of the run.
    Lines Body() const
    {
        // Works on a copy and cuts the frame off both ends. For a log of " ", "Batchfile Start:
        // p", " x", "Batchfile end", " " the result is just " x". It takes the first matching
        // start line, so it relies on the window log beginning afresh with each run.
        Lines lines = Log();
        const auto start = std::find(lines.begin(), lines.end(), "Batchfile Start: " + path);
        // Without a start line for this path the whole log comes back, so a failed comparison
        // shows what was logged instead.
        if (start == lines.end())
            return lines;
        // The range end is exclusive, hence start + 1 to drop the start line itself. Frames of
        // chained files further down stay, as their start lines name the file as the chain command
        // wrote it.
        lines.erase(lines.begin(), start + 1);
        if (lines.size() >= 2 && lines.back() == " ")
        {
            // The blank, the count of failed commands, the end line.
            lines.pop_back();
            // The count line exists only when something failed. The search text fits both "1
            // command failed" and "6 commands failed".
            if (lines.back().find(" failed") != std::string::npos)
                lines.pop_back();
            // The end line goes whatever its words are: "Batchfile end", "Batchfile Interrupted"
            // or a stop message. Tests that care about it read Log() instead.
            lines.pop_back();
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the folder, declared first, goes last, after the
    // interpreter that works with files in it.
    TempDir dir;
    FakeClock clock;
    TestHost host;
    BatchLink link;
    FakeBatchView view;
    FakeBatchEvents events;
    ScriptedMessageBox boxes;
    // Declared after view and events, because it is built from both and they have to outlive it.
    BatchInterpreter interpreter{&view, events};
    // Full path of the batch file under test. A test that calls RunBatchFile() itself has to set
    // it before it uses Body().
    std::string path;
};

// One row of the command table: a whole batch file and everything it should cause. The last three
// members have defaults, so a row that expects a failure but no replies or sleeps must spell out
// two empty braces before its count.
struct LineCase
{
    const char* name;
    std::string body;
    Lines calls; // what the link saw after the run's reset
    Lines log;   // the run log between start and end
    // What the link answers to reads, in order: a status, 0 for success, and the bytes. A read
    // with nothing scripted gets zero bytes, as the row "count of one byte" shows with its 0x00.
    std::vector<std::pair<int, std::vector<std::uint8_t>>> replies = {};
    // The waits asked of the events object, in milliseconds. The d command reads hexadecimal, so
    // "d 64" waits 100, while writedelay reads decimal, so "writedelay 20" waits 20.
    std::vector<std::uint32_t> sleeps = {};
    int failed = 0; // commands that failed: the run ends with the error reason
};

// Runs each row as a batch file of its own and compares four things: the calls on the link, the
// log lines, the sleeps and the number of failures. An expected empty list matters as much as a
// filled one, since it shows that a bad line sent nothing.
TEST_F(BatchRunFixture, EveryCommandAsTheLinkAndTheLogSeeIt)
{
    // Some rows by their numbers. Data splits into bytes, so 1234 goes out as 12 34, while 1234L
    // stays one value. Double quotes put a two-byte length first, 00 02 for "ab"; single quotes
    // send the bare text. Text at fe with 3 characters would end at 0x101, past the 0x100 bytes of
    // the buffer. Reads go to the device address with its lowest bit set, 36 to 37. At 34 two more
    // bytes are fetched, since a status word comes first: 01 02 AB CD is status 0x0102 and data AB
    // CD.
    const std::vector<LineCase> cases = {
        {"16-bit sub-address", "w 34 1234L 5\n", {"SendData 34 1234 [05]"}, {"w 34 1234L 5"}},
        {"bytes most significant first", "w 34 10 1234\n", {"SendData 34 10 [12 34]"}, {"w 34 10 1234"}},
        {"byte swap",
         "byteswap on\nw 34 10 1234\nbyteswap OFF\nw 34 10 1234\n",
         {"SendData 34 10 [34 12]", "SendData 34 10 [12 34]"},
         {"w 34 10 1234", "w 34 10 1234"}},
        {"odd digits", "w 34 10 0x123\n", {"SendData 34 10 [01 23]"}, {"w 34 10 0x123"}},
        {"counted text", "w 34 10 \"ab\"\n", {"SendData 34 10 [00 02 61 62]"}, {"w 34 10 \"ab\""}},
        {"plain text", "w 34 10 'ab' 00\n", {"SendData 34 10 [61 62 00]"}, {"w 34 10 'ab' 00"}},
        {"upper-case word, tab, comment",
         "\tW 36 10 01 # power on\n",
         {"SendData 36 10 [01]"},
         {"W 36 10 01 # power on"}},
        {"a word that is no number ends the data",
         "w 36 10 01 zz 02\n",
         {"SendData 36 10 [01]"},
         {"w 36 10 01 zz 02"}},
        {"comments and blank lines", "# just a note\n\n   \n", {}, {}},
        {"unknown command", "frob 12\n", {}, {"***Error: Command \"frob\" not recognized"}, {}, {}, 1},
        {"write without sub-address",
         "w 36\n",
         {},
         {"***Write command requires 2 parameters, device address and sub-address. Input line was w 36"},
         {},
         {},
         1},
        {"more than 8 digits",
         "w 36 10 123456789\n",
         {},
         {"***Error: A hexadecimal value has more than 8 digits: w 36 10 123456789"},
         {},
         {},
         1},
        {"alias", "alias on w 34 10   # switch on\nON 01\n", {"SendData 34 10 [01]"}, {"w 34 10 01"}},
        {"echo keeps '#'", "echo hello # world\n", {}, {" hello # world"}},
        {"send with escapes",
         "s 36 40 \"T1\\r\\n\"\n",
         {"Send 36 40 [54 31 0d 0a]"},
         {"s 36 40 \"T1\\r\\n\""}},
        {"send beyond the buffer",
         "s 36 fe \"abc\"\n",
         {},
         {"***Send text of 3 characters at 0xFE does not fit the 256-byte buffer: s 36 fe \"abc\""},
         {},
         {},
         1},
        {"send sub-address range",
         "s 36 100 \"x\"\n",
         {},
         {"***Sub-address must be between 0x00 and 0xFFs 36 100 \"x\""},
         {},
         {},
         1},
        {"send without sub-address",
         "s 36\n",
         {},
         {"***Send command requires 2 parameters. Input line was s 36"},
         {},
         {},
         1},
        {"read", "r 37 2\n", {"ReadStr 37 2"}, {"r 37 2", "Data = 0x12 0x34 "}, {{0, {0x12, 0x34}}}},
        {"read of nothing", "r 36 0\n", {"ReadStr 37 0"}, {"r 36 0", "No data requested"}},
        {"status word at 0x34",
         "r 34 2\n",
         {"ReadStr 35 4"},
         {"r 34 2", "Status = 0x0102 Data = 0xAB 0xCD "},
         {{0, {0x01, 0x02, 0xAB, 0xCD}}}},
        {"bit pattern",
         "r 3a 1 m 1xxxxxx0\n",
         {"ReadStr 3b 1"},
         {"r 3a 1 m 1xxxxxx0", "Data = 0x80     Data validated"},
         {{0, {0x80}}}},
        {"bit pattern mismatch",
         "r 3a 1 m 1xxxxxx0\n",
         {"ReadStr 3b 1"},
         {"r 3a 1 m 1xxxxxx0", "Data = 0x81     *** Bad Data ***"},
         {{0, {0x81}}},
         {},
         1},
        {"bit pattern over two bytes",
         "r 3a 2 m 1xxx xxxx 0000 0001\n",
         {"ReadStr 3b 2"},
         {"r 3a 2 m 1xxx xxxx 0000 0001", "Data = 0xF0 0x01     Data validated"},
         {{0, {0xF0, 0x01}}}},
        {"joined number",
         "r 3a 2 12AB\n",
         {"ReadStr 3b 2"},
         {"r 3a 2 12AB", "Data = 0x12 0xAB     Data validated"},
         {{0, {0x12, 0xAB}}}},
        {"recorded bytes",
         "R 37 02 12 34\n",
         {"ReadStr 37 2"},
         {"R 37 02 12 34", "Data = 0x12 0x34     Data validated"},
         {{0, {0x12, 0x34}}}},
        {"recorded bytes differ",
         "R 37 02 12 34\n",
         {"ReadStr 37 2"},
         {"R 37 02 12 34", "Data = 0x12 0x35     *** Bad Data ***"},
         {{0, {0x12, 0x35}}},
         {},
         1},
        {"five bytes cannot be one number",
         "r 36 5 0102030405\n",
         {"ReadStr 37 5"},
         {"r 36 5 0102030405", "Data = 0x01 0x02 0x03 0x04 0x05     *** Bad Data ***"},
         {{0, {1, 2, 3, 4, 5}}},
         {},
         1},
        // A count token gives a value per byte unless it ends in L.
        {"count of one byte", "r 36 100\n", {"ReadStr 37 1"}, {"r 36 100", "Data = 0x00 "}},
        {"read count bounded",
         "r 36 ffffffffL\n",
         {},
         {"***Read count must be between 0x00 and 0xFFFF: r 36 ffffffffL"},
         {},
         {},
         1},
        {"read without count",
         "r 36\n",
         {},
         {"***Read command requires 2 parameters, address, and number of bytes. Input line was r 36"},
         {},
         {},
         1},
        {"sendrcv",
         "sr 36 20 1 05 2 aa bb\n",
         {"SendRead 36 20 [05] 2"},
         {"sr 36 20 1 05 2 aa bb", "Data = 0xAA 0xBB     Data validated"},
         {{0, {0xAA, 0xBB}}}},
        {"sendrcv mismatch",
         "sr 36 20 0 2 aa bb\n",
         {"SendRead 36 20 [] 2"},
         {"sr 36 20 0 2 aa bb",
          "Data = 0xAA 0xCC     *** Data mismatch at byte 1 (was: 0xcc, should be: 0xbb) ***"},
         {{0, {0xAA, 0xCC}}},
         {},
         1},
        {"sendrcv too short",
         "sr 36 20\n",
         {},
         {"***SendRcv command requires: device address, subaddress, #param bytes, param bytes, #read bytes, "
          "compare bytes.  Input line was sr 36 20"},
         {},
         {},
         1},
        {"sendrcv without read count",
         "sr 36 20 0\n",
         {},
         {"***SendRcv command requires: device address, subaddress, #param bytes, param bytes, #read bytes, "
          "compare bytes.  Input line was sr 36 20 0"},
         {},
         {},
         1},
        {"delay", "d 64\n", {}, {"d 64"}, {}, {100}},
        {"delay without value", "d\n", {}, {"d (default delay value of 10ms used)"}, {}, {10}},
        {"delay of 0", "d 0\n", {}, {"***Error: Delay value must be between 0x00 and 0x7FFF d 0"}, {}, {}, 1},
        {"delay too long",
         "d 8000\n",
         {},
         {"***Error: Delay value must be between 0x00 and 0x7FFF d 8000"},
         {},
         {},
         1},
        {"write delay", "writedelay 20\nw 36 10 01\n", {"SendData 36 10 [01]"}, {"w 36 10 01"}, {}, {20}},
        {"write delay too long",
         "writedelay 40000\n",
         {},
         {"***Error: WriteDelay value must be between 0 and 32767: writedelay 40000"},
         {},
         {},
         1},
        {"write delay missing",
         "writedelay\n",
         {},
         {"***Error: WriteDelay missing parameter: writedelay"},
         {},
         {},
         1},
        {"goto with a comment",
         "goto begin # again\n",
         {},
         {"***Goto command incorrect destination: should be BEGIN/END"},
         {},
         {},
         1},
        {"goto without destination",
         "g\n",
         {},
         {"***Goto command missing destination: BEGIN/END"},
         {},
         {},
         1},
        {"goto end", "w 36 10 01\nGOTO Finish\nw 36 10 02\n", {"SendData 36 10 [01]"}, {"w 36 10 01"}},
        {"byteswap nonsense",
         "byteswap maybe\n",
         {},
         {"***Byteswap command incorrect parameter: should be on/off"},
         {},
         {},
         1},
        {"byteswap missing",
         "byteswap\n",
         {},
         {"*** Byteswap command missing parameter: should be on/off"},
         {},
         {},
         1},
        {"options",
         "options frobnicate\n",
         {},
         {"***Error: Options missing or unrecognized parameter: options frobnicate"},
         {},
         {},
         1},
        {"IGNORE before ACK",
         "w 36 10 01 # IGNORE ACK\n",
         {"IgnoreAck 1", "SendData 36 10 [01]"},
         {"w 36 10 01 # IGNORE ACK"}},
        {"ACK before IGNORE",
         "w 36 10 01 # ACK IGNORE\n",
         {"SendData 36 10 [01]"},
         {"w 36 10 01 # ACK IGNORE"}},
    };
    for (const LineCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The link, the events and the view are shared by the rows, so what the last row left must
        // go before the lists are compared whole.
        link.calls.clear();
        link.replies.clear();
        for (const auto& reply : test.replies)
            link.replies.push_back(reply);
        events.sleeps.clear();
        // A new interpreter for each row, because the write delay outlives a run: the 20 ms of the
        // "write delay" row would otherwise turn up in the sleeps of later rows that write.
        BatchInterpreter fresh(&view, events);
        // Assigned to the member and not to a local, because Body() looks for the start line with
        // this path.
        path = Write("t.bf", test.body);
        EXPECT_EQ(fresh.RunBatchFile(path.c_str()),
                  test.failed ? BatchInterpreter::kError : BatchInterpreter::kCompleted);
        EXPECT_EQ(fresh.GetFailedCommands(), test.failed);
        // A copy, so the reset that opens a run can be checked and taken off, and the rows need
        // not repeat it.
        Lines calls = link.calls;
        // Has to be an ASSERT: front() on an empty vector is undefined, so the test must end here
        // if nothing reached the link.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "Reset") << "every run starts with a reset";
        calls.erase(calls.begin());
        EXPECT_EQ(calls, test.calls);
        EXPECT_EQ(Body(), test.log);
        EXPECT_EQ(events.sleeps, test.sleeps);
        EXPECT_EQ(fresh.GetState(), BatchInterpreter::kIdle);
    }
    // No box was shown over the whole table: the failures in these rows are told in the log alone.
    // Lines that do ask through a box have their own test.
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(BatchRunFixture, ARunIsFramedByItsStartAndEndAndLeavesThePageIdle)
{
    EXPECT_EQ(Run("echo x\n"), BatchInterpreter::kCompleted);
    // The full frame, once, as Body() strips it elsewhere. A run without failures has no count
    // line between the end line and the closing blank.
    EXPECT_EQ(Log(), (Lines{" ", "Batchfile Start: " + path, " x", "Batchfile end", " "}));
    EXPECT_TRUE(view.run);
    EXPECT_FALSE(view.stop);
    EXPECT_FALSE(view.resume);
    // The status shows the file name without its folder during the run and is emptied at the end.
    EXPECT_EQ(view.statuses, (Lines{"t.bf", ""}));
    EXPECT_EQ(link.GetFlag(), 1) << "the first switch is back once the run ends";
}

TEST_F(BatchRunFixture, EmptyQuotedTextsAndSendsWithoutTextAskThroughABox)
{
    // One answer is queued for each of the three lines, as each shows one box.
    boxes.Answer(zyn::IDOK);
    boxes.Answer(zyn::IDOK);
    boxes.Answer(zyn::IDOK);
    // The three lines fail differently. The write drops the empty text, still sends its 01 and is
    // counted as failed; the two sends reach the link not at all.
    EXPECT_EQ(Run("w 36 10 \"\" 01\ns 36 40\ns 36 40 \"\"\n"), BatchInterpreter::kError);
    EXPECT_EQ(interpreter.GetFailedCommands(), 3);
    std::vector<std::string> texts;
    for (const auto& box : boxes.shown())
        texts.push_back(box.text.str());
    EXPECT_EQ(texts, (Lines{"NULL string in batch file command", "No string found: s 36 40",
                            "Empty string in line: s 36 40 \"\""}));
    EXPECT_EQ(link.calls, (Lines{"Reset", "SendData 36 10 [01]"}));
}

// One failing line and how a run with stopOnFirstError takes it. Whether stopMessage is empty
// decides which set of expectations applies.
struct StopCase
{
    const char* name;
    std::string line;
    std::string stopMessage; // empty: the failure is counted and the run goes on
    int boxes = 0;           // message boxes the line shows
};

// With "Stop Batch File on first error" an error that has a stop message ends
// the whole run with that message and the end reason 2; the next line is
// never read. The other failures are counted and passed over: the run goes on
// and ends with the error reason and the count.
TEST_F(BatchRunFixture, StopOnFirstErrorStopsOnTheErrorsWithAStopMessageAndCountsTheOthers)
{
    // The first group stops the run, the second is counted and passed over. 10000L is the single
    // value 0x10000, one above the greatest read count 0xFFFF; without the L it would be split
    // into bytes. "r 36 1 55" fails its comparison because no reply is scripted and the link then
    // delivers 0x00.
    const std::vector<StopCase> cases = {
        // stop
        {"write without sub-address", "w 36", "Stop due to incorrect parameters"},
        {"write, more than 8 digits", "w 36 10 123456789", "Stop due to incorrect parameters"},
        {"send beyond the buffer", "s 36 fe \"abc\"", "Stop due to incorrect parameters"},
        {"read without count", "r 36", "Stop due to incorrect parameters"},
        {"read count", "r 36 10000L", "Stop due to incorrect parameters"},
        {"sendrcv without parameter count", "sr 36", "Stop due to incorrect parameters"},
        {"sendrcv read count", "sr 36 20 0 10000L", "Stop due to incorrect parameters"},
        {"validation", "r 36 1 55", "Stop due to validation error"},
        {"sendrcv validation", "sr 36 20 0 1 55", "Stop due to validation error"},
        {"goto", "goto", "Stop due to error in goto command"},
        {"goto elsewhere", "goto middle", "Stop due to error in goto command"},
        {"byteswap", "byteswap 2", "Stop due to error in byteswap command"},
        {"byteswap missing", "byteswap", "Stop due to error in byteswap command"},
        {"writedelay", "writedelay", "Stop due to error in WriteDelay command"},
        {"writedelay too long", "writedelay 40000", "Stop due to error in WriteDelay command"},
        {"options", "options x", "Stop due to error in Options command"},
        {"chain", "c missing.bf", "Stop due to error returned from Chain command"},
        // counted, and the run goes on
        {"unknown command", "frob 12", ""},
        {"send without sub-address", "s 34", ""},
        {"send sub-address above FF", "s 34 100 \"a\"", ""},
        {"send without text", "s 34 40", "", 1},
        {"send with an empty text", "s 34 40 \"\"", "", 1},
        {"empty quoted data text", "w 34 10 \"\" 01", "", 1},
        {"delay 0", "d 0", ""},
        {"delay above 7FFF", "d 8000", ""},
    };
    for (const StopCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const bool stops = !test.stopMessage.empty();
        link.calls.clear();
        // Answers are queued before the run, as many as the line will show boxes.
        for (int i = 0; i < test.boxes; ++i)
            boxes.Answer(zyn::IDOK);
        // The list of shown boxes grows over all rows, so a row is judged by the difference and
        // not by the total.
        const std::size_t boxesBefore = boxes.shown().size();
        BatchInterpreter fresh(&view, events);
        fresh.Options().stopOnFirstError = true;
        // The second line is the probe: its echo appears in the log exactly when the run went past
        // the failing first line.
        path = Write("t.bf", test.line + "\necho next line\n");
        EXPECT_EQ(fresh.RunBatchFile(path.c_str()), BatchInterpreter::kError);
        EXPECT_EQ(fresh.GetFailedCommands(), 1);
        EXPECT_EQ(boxes.shown().size() - boxesBefore, static_cast<std::size_t>(test.boxes));
        const Lines log = Log();
        // Guards the indexing below: size() is unsigned, so size() - 3 on a shorter log would wrap
        // round to a huge index.
        ASSERT_GE(log.size(), 3u);
        // With a failure the log ends in three fixed lines: the end reason, the count and a blank.
        // The stop message takes the place of "Batchfile end"; it is not added to it.
        EXPECT_EQ(log[log.size() - 3], stops ? test.stopMessage : "Batchfile end");
        EXPECT_EQ(log[log.size() - 2], "***Error: 1 command failed");
        // The leading space belongs to the text, as echo logs everything that follows the command
        // word.
        EXPECT_EQ(std::count(log.begin(), log.end(), " next line"), stops ? 0 : 1);
        if (!stops)
        {
            EXPECT_THAT(log, testing::Not(testing::Contains(testing::HasSubstr("Stop due"))));
        }
        // Stopped or not, the run has to leave the view as it was when idle, ready for the next
        // row.
        EXPECT_TRUE(view.run);
        EXPECT_FALSE(view.stop);
    }
}

TEST_F(BatchRunFixture, AFailedWriteIsSentOnceMoreAfterAResetUnlessTheRunStops)
{
    // One status for each send, in order. The first write uses -1 and, for its resend, -1 again,
    // so it fails; the second uses -1 and then 0, so its resend works and it does not count.
    link.sendStatus = {-1, -1, -1, 0};
    EXPECT_EQ(Run("w 36 10 01\nw 36 10 02\n"), BatchInterpreter::kError);
    EXPECT_EQ(interpreter.GetFailedCommands(), 1) << "the second write went through on its resend";
    // Each failed send is followed by a reset and the same bytes once more. There is no third try.
    EXPECT_EQ(link.calls, (Lines{"Reset", "SendData 36 10 [01]", "Reset", "SendData 36 10 [01]",
                                 "SendData 36 10 [02]", "Reset", "SendData 36 10 [02]"}));
    EXPECT_EQ(Body(), (Lines{"***Error sending I2C command: w 36 10 01", "***Resetting I2C board.",
                             "***Error re-sending I2C command: w 36 10 01",
                             "***Error sending I2C command: w 36 10 02", "***Resetting I2C board."}))
        << "a resend that works adds nothing";

    link.calls.clear();
    // Only one status is needed now: with stopOnFirstError the run ends at the first failure,
    // before any reset or resend, so the one "Reset" expected below is that of the run's start.
    link.sendStatus = {-2};
    interpreter.Options().stopOnFirstError = true;
    EXPECT_EQ(Run("w 36 10 01\nw 36 10 02\n"), BatchInterpreter::kError);
    EXPECT_EQ(link.calls, (Lines{"Reset", "SendData 36 10 [01]"}));
    EXPECT_EQ(Body(), (Lines{"***Error sending I2C command: w 36 10 01"}));
    // Read from the full log, because Body() removes the end line, which here is the stop message.
    EXPECT_EQ(Log()[Log().size() - 3], "***Stop due to error returned from I2C Send");
}

TEST_F(BatchRunFixture, AFailedReadIsLoggedAndStopsOnlyWhenAsked)
{
    // One failing reply for the plain read and one for the combined send and read. Failed reads
    // are not tried again, or these two would not be enough for the two log lines.
    link.replies = {{-3, {}}, {-3, {}}};
    EXPECT_EQ(Run("r 37 1\nsr 36 20 0 1\necho on\n"), BatchInterpreter::kError);
    EXPECT_EQ(Body(),
              (Lines{"***Error reading data:  r 37 1", "***Error reading data:  sr 36 20 0 1", " on"}));
    // A single reply, since the run should stop at its first read.
    link.replies = {{-3, {}}};
    interpreter.Options().stopOnFirstError = true;
    EXPECT_EQ(Run("r 37 1\necho on\n"), BatchInterpreter::kError);
    EXPECT_EQ(Log()[Log().size() - 3], "Stop due to error reading data");
}

TEST_F(BatchRunFixture, AChainedFileRunsToItsEndAndTheCallerCarriesOn)
{
    // The line after "goto end" shows that the jump leaves the rest of this file out, while the
    // caller's " after" shows that it ends this file alone.
    Write("sub/next.bf", "echo in next\ngoto end\necho never\n");
    EXPECT_EQ(Run("echo before\nc sub/next.bf\necho after\n"), BatchInterpreter::kCompleted);
    // The chained file gets a frame of its own inside the caller's, with its name as the chain
    // command gave it and not as a full path.
    EXPECT_EQ(Body(), (Lines{" before", " ", "Batchfile Start: sub/next.bf", " in next", "Batchfile end", " ",
                             " after"}));
    // The status goes back to the caller's name when the chained file ends, and is empty after the
    // whole run.
    EXPECT_EQ(view.statuses, (Lines{"t.bf", "next.bf", "t.bf", ""}));
}

TEST_F(BatchRunFixture, AChainedFileEndsTheSameWayWithoutThePageWindow)
{
    // The status text is not the point here: the caller must find its way back and go on even when
    // the view has no window.
    view.window = false;
    Write("next.bf", "echo in next\n");
    EXPECT_EQ(Run("c next.bf\necho after\n"), BatchInterpreter::kCompleted);
    EXPECT_THAT(Body(), testing::Contains(" after"));
}

TEST_F(BatchRunFixture, AMissingChainedFileIsLoggedAndTheRunGoesOn)
{
    // The reason is the system's own error text. No answer is queued, because a missing chained
    // file is a matter for the log, unlike a missing first file, which is told in a box.
    EXPECT_EQ(Run("c gone.bf\necho after\n"), BatchInterpreter::kError);
    EXPECT_EQ(Body(),
              (Lines{"***Error: Could not open batch file gone.bf: No such file or directory", " after"}));
}

// Without "Stop on first error" a run goes on past its failures, but it does
// not complete: it ends with the error reason, and the last line of its log,
// in the window and in the file, counts the commands that failed, those of
// chained files too.
TEST_F(BatchRunFixture, ARunGoesOnPastFailedCommandsAndEndsWithTheErrorAndTheirCount)
{
    // A folder under a batch file's name: it exists, so it has to be refused for another reason
    // than the missing file.
    std::filesystem::create_directory(dir / "folder.bf");
    // The unknown command counts as one failure of the whole run. The chain command that led to it
    // is not counted as well, or the total would be 7.
    Write("sub/next.bf", "frob\nw 36 10 05\n");
    link.sendStatus = {-1, -1}; // the first write fails, and its resend
    // For the read of "r 37 1 00": 0x81 differs from the expected 00, which makes failure 5.
    link.replies = {{0, {0x81}}};
    EXPECT_EQ(Run("w 36 10 01\n"    // 1: send
                  "c sub/next.bf\n" // 2: its unknown command; its write works
                  "c gone.bf\n"     // 3: missing
                  "c folder.bf\n"   // 4: a folder
                  "r 37 1 00\n"     // 5: compare
                  "w 36\n"          // 6: parameters
                  "echo done\n"),
              BatchInterpreter::kError);
    // One for each numbered line above. The first write counts once, although both its send and
    // its resend failed.
    EXPECT_EQ(interpreter.GetFailedCommands(), 6);
    const Lines log = Log();
    EXPECT_THAT(log, testing::Contains(" done")) << "the run went on to its end";
    EXPECT_THAT(log, testing::Contains("***Error: Could not open batch file folder.bf: Is a directory"));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "Batchfile end");
    EXPECT_EQ(log[log.size() - 2], "***Error: 6 commands failed");
    EXPECT_EQ(log.back(), " ");
    // The run's own log has the batch file's name with .log in place of .bf, and lies beside it.
    std::ifstream file(dir / "t.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // The file ends in the closing blank with no line feed after it, because line feeds are
    // written before lines and not after them.
    const std::string last = "***Error: 6 commands failed\n ";
    // Keeps the substr() below from starting at a wrapped position, which would throw instead of
    // failing with a readable message.
    ASSERT_GE(text.str().size(), last.size());
    EXPECT_EQ(text.str().substr(text.str().size() - last.size()), last) << text.str();

    // The count starts again with the next run; a clean one completes.
    EXPECT_EQ(Run("echo fine\n"), BatchInterpreter::kCompleted);
    EXPECT_EQ(interpreter.GetFailedCommands(), 0);
    // The end line is now second to last, not third, as a run without failures writes no count.
    EXPECT_EQ(Log()[Log().size() - 2], "Batchfile end");
}

// A link that is gone: every command tries to open it again, and each try
// shows the same box.
class LostBatchLink : public BatchLink
{
public:
    // Overrides SendData alone, so the other calls still go to the scripted link. It notes nothing
    // in calls; the tests judge it by its boxes and by the log.
    int SendData(const std::uint8_t*, std::uint8_t, int, int) override
    {
        zyn::MessageBox("Error: Cannot open COM1 port to projector", zyn::MB_OK | zyn::MB_ICONWARNING);
        return -1;
    }
};

TEST_F(BatchRunFixture, ABoxRepeatedInARunShowsOnceWhileTheLogKeepsEveryFailedLine)
{
    // Lives on this test's stack, while host lives on in the fixture, which is why the last line
    // points the transport back at link.
    LostBatchLink lost;
    host.transport = &lost;
    // A single answer for the whole run: each of the three writes is sent and resent, which makes
    // six boxes if repeats were not held back.
    boxes.Answer(zyn::IDOK);
    EXPECT_EQ(Run("w 36 10 01\nw 36 10 02\nw 36 10 03\n"), BatchInterpreter::kError);
    ASSERT_EQ(boxes.shown().size(), 1u) << "six failed sends, one box";
    EXPECT_EQ(boxes.shown()[0].text.str(), "Error: Cannot open COM1 port to projector");
    const Lines log = Log();
    // The log is not thinned out along with the boxes: each of the three lines still has its own
    // error.
    for (const char* data : {"01", "02", "03"})
        EXPECT_THAT(log, testing::Contains(std::string("***Error re-sending I2C command: w 36 10 ") + data));
    EXPECT_EQ(interpreter.GetFailedCommands(), 3);

    // The next run tells it again, once.
    boxes.Answer(zyn::IDOK);
    EXPECT_EQ(Run("w 36 10 01\nw 36 10 02\n"), BatchInterpreter::kError);
    // Two in total over both runs, so the four failed sends of the second run added just one.
    EXPECT_EQ(boxes.shown().size(), 2u);
    // Must come before lost goes out of scope, or host would keep a pointer to a destroyed object.
    host.transport = &link;
}

TEST_F(BatchRunFixture, AFileThatChainsItselfStopsAtTheDepthLimit)
{
    // The first file chains itself by the same name, so each level opens the next until the limit
    // refuses one.
    EXPECT_EQ(Run("c self.bf\n", "self.bf"), BatchInterpreter::kError);
    // The refusal counts once, at the deepest level; it is not counted again as each level returns
    // to its caller.
    EXPECT_EQ(interpreter.GetFailedCommands(), 1);
    const Lines log = Log();
    // The first file counts towards the limit but logs its full path, so it does not match here.
    // With the limit of 32 that leaves 31 chained starts.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Batchfile Start: self.bf"),
              static_cast<long>(BatchInterpreter::kMaxChainDepth - 1));
    EXPECT_THAT(log,
                testing::Contains("***Error: Could not open batch file self.bf: more than 32 files chained"));
    // Here the first file is included, as its end line looks like the others: 32 ends for 32 files
    // that were opened.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Batchfile end"),
              static_cast<long>(BatchInterpreter::kMaxChainDepth));
}

TEST_F(BatchRunFixture, ChainsResolveAgainstTheFirstFileOrTheCurrentOne)
{
    // In the first mode the second chain, made from sub/, still looks next to t.bf.
    Write("sub/next.bf", "c deeper.bf\n");
    // Two files of the same name with different texts, so the echo in the log tells which of the
    // folders was searched.
    Write("sub/deeper.bf", "echo from sub\n");
    Write("deeper.bf", "echo from top\n");
    EXPECT_EQ(Run("c sub/next.bf\n"), BatchInterpreter::kCompleted);
    EXPECT_THAT(Body(), testing::Contains(" from top"));
    // Now "c deeper.bf" is looked up beside sub/next.bf, the file that holds it. The option names
    // are taken with underscores as here, or in mixed case as in the last run, which sets its mode
    // itself and so does not depend on this one.
    EXPECT_EQ(Run("options chain_relative_to_current_file\nc sub/next.bf\n"), BatchInterpreter::kCompleted);
    EXPECT_THAT(Body(), testing::Contains(" from sub"));
    // Either separator.
    EXPECT_EQ(Run("options chainRelativeToFirstFile\nc sub\\next.bf\n"), BatchInterpreter::kCompleted);
    EXPECT_THAT(Body(), testing::Contains(" from top"));
}

TEST_F(BatchRunFixture, PauseShowsTheMessageLogsTheResponseAndWaitsForResume)
{
    // The answer the view gives to the message; the run logs it behind "RESPONSE: ".
    view.response = "pattern fine";
    int paused = 0;
    // Called while the run waits in its pause. The handler has to end the wait itself through
    // Resume(), as nothing else in this test would.
    events.onPaused = [&]
    {
        ++paused;
        EXPECT_EQ(interpreter.GetState(), BatchInterpreter::kPaused);
        EXPECT_TRUE(view.stop);
        EXPECT_TRUE(view.resume);
        interpreter.Resume();
        // Resume() takes the flag back at once, before the run loop has gone on.
        EXPECT_FALSE(view.resume);
    };
    EXPECT_EQ(Run("p  Check the pattern  \necho after\n"), BatchInterpreter::kCompleted);
    EXPECT_EQ(paused, 1);
    // The blanks around the message are cut off before the view gets it.
    EXPECT_EQ(view.pauses, (Lines{"Check the pattern"}));
    EXPECT_EQ(view.resumeFocused, 1);
    // The pause line itself does not appear in the log, only the response to it.
    EXPECT_EQ(Body(), (Lines{"RESPONSE: pattern fine", " after"}));
}

TEST_F(BatchRunFixture, StopWhilePausedInterruptsTheRun)
{
    // Stop() has to work from inside the wait, without a Resume() first.
    events.onPaused = [&] { interpreter.Stop(); };
    EXPECT_EQ(Run("pause\necho after\n"), BatchInterpreter::kInterrupted);
    EXPECT_TRUE(view.pauses.empty()) << "no text, no dialog";
    EXPECT_EQ(Body(), Lines{});
    // Second to last, as an interrupted run without failures has no count line either.
    EXPECT_EQ(Log()[Log().size() - 2], "Batchfile Interrupted");
    EXPECT_EQ(interpreter.GetState(), BatchInterpreter::kIdle);
}

// Nobody can press Resume in a silent batch run: a pause with or without a
// message would wait for ever.
TEST_F(BatchRunFixture, ASilentRunCannotPauseAndGoesOn)
{
    view.silent = true;
    events.onPaused = [&] { interpreter.Stop(); }; // what a wait would come to
    // The skipped pause is logged with asterisks but is no failure: the run completes.
    EXPECT_EQ(Run("p Look at it\necho after\n"), BatchInterpreter::kCompleted);
    // No wait was begun at all, which is a stronger check than the wait having ended.
    EXPECT_EQ(events.waits, 0);
    EXPECT_EQ(Body(), (Lines{"***Pause skipped in a silent batch run: Look at it", " after"}));

    EXPECT_EQ(Run("pause\necho after\n"), BatchInterpreter::kCompleted);
    EXPECT_EQ(events.waits, 0);
    EXPECT_EQ(Body(), (Lines{"***Pause skipped in a silent batch run", " after"}));
    EXPECT_TRUE(view.pauses.empty()) << "no dialog in a silent run";
    EXPECT_FALSE(view.resume);
}

TEST_F(BatchRunFixture, StopAndTheCancelFlagEndAWaitAndTheRun)
{
    // The handler runs between the lines. At its second call " two" is already logged and the
    // third line not yet read, so the run must end with exactly two lines.
    events.onDispatch = [&](int dispatch)
    {
        if (dispatch == 2)
            interpreter.Stop();
    };
    EXPECT_EQ(Run("echo one\necho two\necho three\n"), BatchInterpreter::kInterrupted);
    EXPECT_EQ(Body(), (Lines{" one", " two"}));

    // The same moment, but through the host's cancel flag and not through the interpreter.
    events.onDispatch = [&](int dispatch)
    {
        if (dispatch == 2)
            host.SetCancel(true);
    };
    // The count went on through the first run. Without setting it back, the handler would not meet
    // the value 2 in this run and the cancel would not be set.
    events.dispatches = 0;
    EXPECT_EQ(Run("echo one\necho two\necho three\n"), BatchInterpreter::kInterrupted);
    EXPECT_EQ(Body(), (Lines{" one", " two"}));
    // The flag belongs to the host and would still be set in the next run, hiding whether the quit
    // ended it.
    host.SetCancel(false);

    // A quit of the application ends the run too.
    events.onDispatch = [&](int) { events.quit = true; };
    EXPECT_EQ(Run("echo one\necho two\n"), BatchInterpreter::kInterrupted);
    // One line, not two, because the quit is already set at the first dispatch.
    EXPECT_EQ(Body(), (Lines{" one"}));
}

TEST_F(BatchRunFixture, AFileThatCannotBeOpenedEndsWithAnErrorEvenAfterASuccess)
{
    // A success first, so that an end reason left over from an earlier run would show up as a
    // wrong result below.
    EXPECT_EQ(Run("echo fine\n"), BatchInterpreter::kCompleted);
    boxes.Answer(zyn::IDOK);
    // The first file of a run has no log yet when it cannot be opened, so its error goes to a box.
    EXPECT_EQ(interpreter.RunBatchFile((dir / "missing.bf").string().c_str()), BatchInterpreter::kError);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.str(), "Error: Could not open batch file " +
                                               (dir / "missing.bf").string() + ": No such file or directory");

    // A log file that cannot be made keeps the run from starting.
    std::filesystem::create_directory(dir / "locked.log");
    boxes.Answer(zyn::IDOK);
    path = Write("locked.bf", "w 36 10 01\n");
    link.calls.clear();
    EXPECT_EQ(interpreter.RunBatchFile(path.c_str()), BatchInterpreter::kError);
    EXPECT_EQ(boxes.shown().back().text.str(),
              "Error: Could not open batch log file " + (dir / "locked.log").string() + ": Is a directory");
    // Not even the reset that starts a run: both files are opened before the link is touched.
    EXPECT_TRUE(link.calls.empty());
    // The batch file itself is fine here, so it must not be left open when its log is refused.
    EXPECT_FALSE(interpreter.GetFile().IsOpen());
}

// A name that is no UTF-8 (a Latin-1 \xfc from an older system) is told
// as standard error tells it, with the byte as "\xfc": in the run log, the
// window's status, the boxes and the end text of a "-runbatch:" start,
// never as the raw byte that no reader can show.
TEST_F(BatchRunFixture, ANameThatIsNoUtf8IsToldReadablyEverywhere)
{
    // The doubled backslash makes this the four visible characters \xfc. With a single one, as in
    // the file names, it is the raw byte. A hex escape takes in all hex digits that follow, so the
    // next character in such a name must not be one; r, n and a dot are not.
    const std::string shown = (dir / "j\\xfcrgen.bf").string();
    EXPECT_EQ(Run("echo one\nc g\xfcne.bf\n", "j\xfcrgen.bf"), BatchInterpreter::kError);
    EXPECT_THAT(Log(), testing::Contains("Batchfile Start: " + shown));
    EXPECT_THAT(Log(), testing::Contains("***Error: Could not open batch file g\\xfcne.bf: No such file or directory"));
    EXPECT_THAT(view.statuses, testing::Contains("j\\xfcrgen.bf"));
    // The file on disk keeps its raw name; only the text that people read is rewritten.
    const std::string runLog = FileBytes(dir / "j\xfcrgen.log");
    EXPECT_NE(runLog.find("Batchfile Start: " + shown), std::string::npos) << runLog;
    // The whole log is searched, so the chained file's name is covered as well as the first one's.
    EXPECT_EQ(runLog.find('\xfc'), std::string::npos) << runLog;
    // The end text for an error takes the count from the interpreter and adds where to find the
    // run log. That for an interrupted run below names just the batch file, even though the same
    // interpreter still holds a failure.
    EXPECT_EQ(BatchFilePage::RunBatchEndText(path.c_str(), BatchInterpreter::kError, interpreter).str(),
              "Batchfile had an error: 1 command failed in " + shown + "\nRun log: " +
                  (dir / "j\\xfcrgen.log").string());
    EXPECT_EQ(BatchFilePage::RunBatchEndText(path.c_str(), BatchInterpreter::kInterrupted, interpreter).str(),
              "Batchfile interrupted: " + shown);

    // One row for each file that can be refused before the run starts. The file member has the raw
    // byte, the box member the readable form.
    const struct
    {
        const char* what;
        std::string file;
        std::string box;
    } cases[] = {
        {"a batch file that is not there", "m\xfc.bf",
         "Error: Could not open batch file " + (dir / "m\\xfc.bf").string() + ": No such file or directory"},
        {"a run log that cannot be made", "l\xfc.bf",
         "Error: Could not open batch log file " + (dir / "l\\xfc.log").string() + ": Is a directory"},
    };
    // This batch file exists, so that opening it works and the failure is that of its log. The
    // other row's file is left out on purpose.
    Write("l\xfc.bf", "echo never\n");
    std::filesystem::create_directory(dir / "l\xfc.log");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        boxes.Answer(zyn::IDOK);
        EXPECT_EQ(interpreter.RunBatchFile((dir / c.file).string().c_str()), BatchInterpreter::kError);
        // Guards back(), which is undefined on an empty list.
        ASSERT_FALSE(boxes.shown().empty());
        EXPECT_EQ(boxes.shown().back().text.str(), c.box);
    }
}

// A FIFO under the name of a batch file, a chained file or the run log (put
// there by mistake, or by another user in a shared folder) would wait for a
// writer for ever. Each is refused at once with its reason, and the run ends
// with the error: a refused batch file or run log before anything is sent.
TEST_F(BatchRunFixture, AFifoAsBatchFileChainedFileOrRunLogIsRefusedAtOnce)
{
    const std::filesystem::path fifo = dir / "fifo.bf";
    // Opening a FIFO normally blocks until its other end is opened as well, and nothing here does
    // that.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    boxes.Answer(zyn::IDOK);
    EXPECT_EQ(WithinSecondsOf(fifo, [&] { return interpreter.RunBatchFile(fifo.c_str()); }),
              BatchInterpreter::kError);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.str(),
              "Error: Could not open batch file " + fifo.string() + ": not a regular file (a FIFO)");
    EXPECT_TRUE(link.calls.empty());
    // The batch file is checked first, so its refusal leaves no empty log behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "fifo.log"));

    // Chained: logged as a failed command, and the run goes on to its end.
    path = Write("chain.bf", "c fifo.bf\necho after\n");
    EXPECT_EQ(WithinSecondsOf(fifo, [&] { return interpreter.RunBatchFile(path.c_str()); }),
              BatchInterpreter::kError);
    // The same reason as in the box above, but in the log and with the name as the chain command
    // wrote it.
    EXPECT_EQ(Body(),
              (Lines{"***Error: Could not open batch file fifo.bf: not a regular file (a FIFO)", " after"}));
    EXPECT_EQ(interpreter.GetFailedCommands(), 1);

    // The run log.
    const std::filesystem::path log = dir / "logged.log";
    // Here the log's own name is the FIFO, while the batch file is an ordinary one that could run.
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    path = Write("logged.bf", "w 36 10 01\n");
    link.calls.clear();
    boxes.Answer(zyn::IDOK);
    EXPECT_EQ(WithinSecondsOf(log, [&] { return interpreter.RunBatchFile(path.c_str()); }),
              BatchInterpreter::kError);
    EXPECT_EQ(boxes.shown().back().text.str(),
              "Error: Could not open batch log file " + log.string() + ": not a regular file (a FIFO)");
    EXPECT_TRUE(link.calls.empty());
}

TEST_F(BatchRunFixture, TheLogFileHasALineFeedBeforeEachStampedLine)
{
    const char* previous = std::getenv("TZ");
    // Copied into a string, because the pointer from getenv() may no longer be valid once setenv()
    // has changed the variable.
    const std::string saved = previous ? previous : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // A fixed time makes the stamps predictable. Together with UTC it gives 12/31/23 23:59:59 on
    // any machine.
    interpreter.SetTimeSource([] { return std::time_t{1704067199}; }); // 2023-12-31 23:59:59 UTC
    EXPECT_EQ(Run("echo one\nfrob\n", "Demo.BF"), BatchInterpreter::kError);
    EXPECT_EQ(Run("echo two\n", "Demo.BF"), BatchInterpreter::kCompleted);
    // A variable that was not set has to be removed again, not set to an empty text, as the two
    // can mean different things to the time functions.
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    std::ifstream file(dir / "Demo.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string stamp = "12/31/23 23:59:59 ";
    // A run opens with an unstamped blank line and closes with another. The closing one has no
    // line feed, so the next run's text can follow directly with its own.
    const std::string run1 = "\n \n" + stamp + "Batchfile Start: " + path + "\n" + stamp + " one\n" + stamp +
                             "***Error: Command \"frob\" not recognized\n" + stamp + "Batchfile end\n" +
                             stamp + "***Error: 1 command failed\n ";
    const std::string run2 =
        "\n \n" + stamp + "Batchfile Start: " + path + "\n" + stamp + " two\n" + stamp + "Batchfile end\n ";
    // The extension is replaced whatever its case, so Demo.BF writes to Demo.log. The second run
    // leaves the first one's text untouched.
    EXPECT_EQ(text.str(), run1 + run2) << "appended, run after run";
}

TEST_F(BatchRunFixture, ALogFileOnAFullDiskEndsTheRunWithAnErrorSaidOnce)
{
    FullDisk disk;
    const std::string file = (disk / "full.bf").string();
    std::ofstream(file, std::ios::binary) << "echo one\necho two\necho three\n";
    // Filled after the batch file is written, since that file lies on the same disk and needs room
    // itself.
    disk.Fill();
    boxes.Answer(zyn::IDOK);
    EXPECT_EQ(interpreter.RunBatchFile(file.c_str()), BatchInterpreter::kError);
    const std::string text = "***Error: Could not write batch log file " + (disk / "full.log").string();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.str(), text);
    const Lines lines = Log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), text), 1) << "said once in the window as well";
    // The failure to write ends the run early, even though stopOnFirstError is not set here.
    EXPECT_THAT(lines, testing::Not(testing::Contains(" three"))) << "the run ended at the first step";
    EXPECT_EQ(interpreter.GetState(), BatchInterpreter::kIdle);

    // With room again the next run completes and logs.
    disk.Free();
    EXPECT_EQ(interpreter.RunBatchFile(file.c_str()), BatchInterpreter::kCompleted);
    std::ifstream log(disk / "full.log", std::ios::binary);
    std::stringstream logged;
    logged << log.rdbuf();
    EXPECT_THAT(logged.str(), testing::HasSubstr(" three"));
}

TEST_F(BatchRunFixture, LinesLostFromTheApplicationsLogFileEndTheRunWithAnError)
{
    // The application's log file on a disk that fills up once it is open
    // (a file-size limit would stop the run's own log as well).
    FullDisk disk;
    // Skipped before the shared settings are touched, so there is nothing to put back on this way
    // out.
    if (!disk.mounted())
        GTEST_SKIP() << "needs a disk of its own that fills up: " << disk.whyNotMounted();
    const std::string logFile = (disk / "logfile.txt").string();
    OutputSettings& settings = OutputSettings::GetInstance();
    // The settings are one object for the whole program. A copy is kept so that later tests find
    // them unchanged.
    const OutputSettings saved = settings;
    settings.logFileName = logFile.c_str();
    settings.logToFile = true;
    // Called while the disk still has room, so the file opens and it is the later writes that
    // fail.
    LogFile::GetInstance();
    disk.Fill();
    // Makes the application log a line at each step, which gives the full disk something to
    // refuse. It captures nothing by reference.
    events.onDispatch = [](int step)
    { tostream("BatchRunFixture.LogFile") << "a line of step " << step << "\n" << std::flush; };
    EXPECT_EQ(Run("echo one\necho two\n"), BatchInterpreter::kError);
    const std::string text = "***Error: Could not write log file " + logFile;
    // The run's own log lies in dir, on another disk, so it can still take the message about the
    // application's file.
    EXPECT_THAT(Log(), testing::Contains(text)) << "in the window";
    std::ifstream log(dir / "t.log", std::ios::binary);
    std::stringstream logged;
    logged << log.rdbuf();
    EXPECT_THAT(logged.str(), testing::HasSubstr(text)) << "and in the run's own log";
    EXPECT_THAT(Log(), testing::Contains(" two")) << "the run went to its end";

    // A run whose lines all reach the file completes: another file, chosen
    // on the Output page, is tried at once.
    settings.logFileName = (dir / "logfile.txt").string().c_str();
    settings.logToFileOffForRun.Empty();
    // The dispatch handler is still set, so this run writes to the application's log too, this
    // time to a file that takes the lines.
    EXPECT_EQ(Run("echo three\n"), BatchInterpreter::kCompleted);
    // Taken down before the old settings return, so that no later test meets a log file opened for
    // this one.
    LogFile::DestroyInstance();
    settings = saved;
}

TEST_F(BatchRunFixture, ALogFileThatFailedBeforeTheRunEndsItWithAnError)
{
    // Logging to a file is chosen, but the file could not be opened before
    // the run began: no line of the run reaches it.
    zyn::test::TempProfile settingsFile;
    // The stored choice and the setting in memory both say that logging to a file is wanted; the
    // end of this test takes both back.
    settingsFile.profile().WriteProfileInt(OutputSettings::kSection, "LogToFile", 1);
    OutputSettings& settings = OutputSettings::GetInstance();
    const OutputSettings saved = settings;
    // The folder in between is not created, so the file cannot be opened.
    const std::string missing = (dir / "missing" / "logfile.txt").string();
    settings.logFileName = missing.c_str();
    settings.logToFile = true;
    LogFile::GetInstance();
    // Logging something before the run brings the failure about early. The next line makes sure of
    // that, as the rest means nothing without it.
    tostream("BatchRunFixture.Before") << "a line before the run\n" << std::flush;
    ASSERT_TRUE(LogFile::IsOffAfterFailure());

    EXPECT_EQ(Run("echo one\n"), BatchInterpreter::kError);
    const std::string text = "***Error: Could not write log file " + missing;
    EXPECT_THAT(Log(), testing::Contains(text));
    EXPECT_THAT(Log(), testing::Contains(" one")) << "the run went to its end";

    // Switched off for good (the Output page's box), the file is no record
    // the run owes.
    settings.logToFile = false;
    // The choice has to be saved, not just changed in memory, to count as switched off for good.
    settings.SaveToRegistry();
    EXPECT_FALSE(LogFile::IsOffAfterFailure());
    EXPECT_EQ(Run("echo two\n"), BatchInterpreter::kCompleted);
    LogFile::DestroyInstance();
    settings = saved;
}

TEST_F(BatchRunFixture, LogNamesAndTheLogOptions)
{
    // An ending of .bf in any case is replaced; any other ending is kept and .log added. A name of
    // just "bf" has no dot, so it counts as a name and not as an ending.
    EXPECT_EQ(BatchInterpreter::LogFileName("a/b.bf").str(), "a/b.log");
    EXPECT_EQ(BatchInterpreter::LogFileName("a/b.Bf").str(), "a/b.log");
    EXPECT_EQ(BatchInterpreter::LogFileName("a/b.txt").str(), "a/b.txt.log");
    EXPECT_EQ(BatchInterpreter::LogFileName("bf").str(), "bf.log");

    // With both outputs off, the run still executes and completes, but leaves neither a file nor a
    // line in the window.
    interpreter.Options().logToFile = false;
    interpreter.Options().logToWindow = false;
    EXPECT_EQ(Run("echo quiet\n", "quiet.bf"), BatchInterpreter::kCompleted);
    EXPECT_FALSE(std::filesystem::exists(dir / "quiet.log"));
    EXPECT_TRUE(Log().empty());
}

TEST_F(BatchRunFixture, AliasesAndByteSwapStartAfreshWhileTheWriteDelayStays)
{
    EXPECT_EQ(Run("alias on w 36 10\nwritedelay 7\nbyteswap on\n"), BatchInterpreter::kCompleted);
    // The aliases are still there after the run; it is the start of the next run that clears them.
    EXPECT_EQ(interpreter.GetAliases().size(), 1u);
    link.calls.clear();
    events.sleeps.clear();
    // "on 01" is now an unknown command and gives the error. The write after it goes out as 12 34
    // and not 34 12, so the byte swap is off again.
    EXPECT_EQ(Run("on 01\nw 36 10 1234\n"), BatchInterpreter::kError);
    EXPECT_EQ(Body(), (Lines{"***Error: Command \"on\" not recognized", "w 36 10 1234"}));
    EXPECT_EQ(link.calls, (Lines{"Reset", "SendData 36 10 [12 34]"}));
    // The 7 ms set in the first run still follow the write in the second.
    EXPECT_EQ(events.sleeps, (std::vector<std::uint32_t>{7}));
}

TEST_F(BatchRunFixture, ARunningRunChainsAndAPausedOneRefusesWithABox)
{
    // The total of one box checked at the end shows that an empty name is refused without one.
    EXPECT_EQ(interpreter.RunBatchFile(""), BatchInterpreter::kError) << "nothing run yet";
    events.onPaused = [&]
    {
        boxes.Answer(zyn::IDOK);
        // Called from inside the pause, so the interpreter is in its paused state. The refusal
        // comes before the file is looked for: the box names the state and not a missing file.
        interpreter.RunBatchFile("other.bf");
        interpreter.Resume();
    };
    // The refused call leaves the paused run as it was: it resumes and completes without a
    // failure.
    EXPECT_EQ(Run("p\n"), BatchInterpreter::kCompleted);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.str(), "***Error: No case for batch state 2");
}
} // namespace
