// A batch file and a download asked for by one start: the application ends
// when the last of them ends, with the code of the worse, and says each one's.
#include "app/shell/CommandLineRuns.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using RunOutcome = CommandLineRuns::Outcome;

// One run's way of ending, with the three values that go into Ended() after the argument. Kept
// together so that the table below can pair a batch's end with a download's by name.
struct RunEnd
{
    int code;
    RunOutcome outcome;
    const char* word;
};

TEST(CommandLineRuns, TheStartEndsWithTheWorseRunWhicheverEndsFirst)
{
    const RunEnd completed{0, RunOutcome::Success, "completed"};
    const RunEnd interrupted{1, RunOutcome::Interrupted, "interrupted"};
    const RunEnd batchError{2, RunOutcome::Failure, "error"};
    const RunEnd done{0, RunOutcome::Success, "done"};
    const RunEnd failed{4, RunOutcome::Failure, "failed"};
    const RunEnd unexpected{8, RunOutcome::Failure, "stopped by an unexpected error"};
    // In each row the expected code is the larger of the two: an interrupted batch (1) beside a
    // failed download (4) gives 4, and beside one that is done (0) it stays 1.
    const struct
    {
        RunEnd batch;
        RunEnd download;
        int exitCode;
    } cases[] = {
        {completed, done, 0},        {completed, failed, 4},       {batchError, done, 2},
        {batchError, failed, 4},     {interrupted, done, 1},       {interrupted, failed, 4},
        {batchError, unexpected, 8}, {interrupted, unexpected, 8},
    };
    for (const auto& c : cases)
    {
        // Both orders matter: a code taken from the last run to end would give 0 for batchError
        // and done with the batch first, where 2 is due.
        for (const bool batchFirst : {true, false})
        {
            SCOPED_TRACE(std::to_string(c.batch.code) + " and " + std::to_string(c.download.code) +
                         (batchFirst ? ", batch first" : ", download first"));
            CommandLineRuns runs;
            runs.Expect(CString("-runbatch:a.bf"));
            runs.Expect(CString("-flashloader:b.img,skip"));
            EXPECT_FALSE(runs.AllEnded());
            const auto endBatch = [&]
            { return runs.Ended(CString("-runbatch:a.bf"), c.batch.code, c.batch.outcome, c.batch.word); };
            const auto endDownload = [&]
            {
                return runs.Ended(CString("-flashloader:b.img,skip"), c.download.code, c.download.outcome,
                                  c.download.word);
            };
            // The conditional calls one lambda here and the other one below, so each run ends
            // exactly once per pass. Ended() has to return true only for the end that leaves
            // nothing going.
            EXPECT_FALSE(batchFirst ? endBatch() : endDownload()) << "the other run is still going";
            EXPECT_TRUE(batchFirst ? endDownload() : endBatch());
            EXPECT_TRUE(runs.AllEnded());
            EXPECT_EQ(runs.ExitCode(), c.exitCode);
            // With both codes 0 there is nothing to explain, so the summary must be empty. The
            // continue goes on to the other order of the same pair.
            if (c.exitCode == 0)
            {
                EXPECT_TRUE(runs.Summary().IsEmpty());
                continue;
            }
            // The runs are listed in the order they were expected, not the order they ended: the
            // batch line comes first even when the download ended first.
            EXPECT_EQ(runs.Summary().str(),
                      "Exit code " + std::to_string(c.exitCode) +
                          ", the worse of the runs this start asked for:\n-runbatch:a.bf ended " +
                          std::to_string(c.batch.code) + " (" + c.batch.word +
                          ")\n-flashloader:b.img,skip ended " + std::to_string(c.download.code) + " (" +
                          c.download.word + ")");
        }
    }
}

// The arguments are the command line's bytes: a name that is no UTF-8 is
// named readably.
TEST(CommandLineRuns, TheSummaryNamesEachRunReadably)
{
    CommandLineRuns runs;
    // The hex escape stops at the "r", which is no hex digit, so the name holds the single byte
    // 0xFC.
    runs.Expect(CString("-runbatch:j\xfcrgen.bf"));
    runs.Expect(CString("-flashloader:b.img,skip"));
    // The download is left without an end on purpose: the summary must already give the code so
    // far and say which run is still open.
    runs.Ended(CString("-runbatch:j\xfcrgen.bf"), 2, RunOutcome::Failure, "error");
    EXPECT_EQ(runs.Summary().str(), "Exit code 2, the worse of the runs this start asked for:\n"
                                    "-runbatch:j\\xfcrgen.bf ended 2 (error)\n"
                                    "-flashloader:b.img,skip did not end");
}

TEST(CommandLineRuns, OneRunAloneEndsWithItsOwnCodeAndNeedsNoSummary)
{
    CommandLineRuns runs;
    EXPECT_EQ(runs.ExitCode(), 0);
    runs.Expect(CString("-runbatch:a.bf"));
    // The same argument expected twice must count as one run; otherwise the single Ended() below
    // would return false and the start would wait for an end that never comes.
    runs.Expect(CString("-runbatch:a.bf")); // the tool read the command line again
    EXPECT_TRUE(runs.Ended(CString("-runbatch:a.bf"), 2, RunOutcome::Failure, "error"));
    EXPECT_EQ(runs.ExitCode(), 2);
    EXPECT_TRUE(runs.Summary().IsEmpty()) << "the run says why itself";
}
} // namespace
