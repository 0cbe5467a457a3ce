#pragma once

#include "platform/CString.h"

#include <vector>

// The runs one start asked for on its command line: a batch file
// ("-runbatch:") and a download ("-flashloader:") may both run in one start,
// and the process has one exit code for them. The application ends when the
// last of them ends, never before (which lost the other's outcome), with the
// code of the worse:
//   a failure (a batch file's error, 2; a failed download, 4; a download
//   stopped by an unexpected error, 8) over an interruption (a batch file's,
//   1) over success (0); between two of the same kind the larger code.
// So "-runbatch:" ending 2 and "-flashloader:" ending 4 end the start with 4,
// and each run's own code is told with it.
class CommandLineRuns
{
public:
    enum class Outcome
    {
        Success,
        Interrupted,
        Failure,
    };

    // `argument`'s run is under way or will be; it calls Ended when through.
    // Expecting the same argument again changes nothing.
    void Expect(const CString& argument);
    // `argument`'s run ended with `code`, which means `outcome` (`word` says
    // it: "completed", "failed"). Answers true when no run is left: the caller
    // then ends the application with ExitCode().
    bool Ended(const CString& argument, int code, Outcome outcome, const CString& word);

    bool AllEnded() const;
    // The code of the worse run ended so far; 0 while none has ended.
    int ExitCode() const;
    // Each run's code and the start's, when more than one run was asked for
    // and the start did not succeed; empty otherwise.
    CString Summary() const;

private:
    struct Run
    {
        CString argument;
        bool ended = false;
        int code = 0;
        Outcome outcome = Outcome::Success;
        CString word;
    };
    std::vector<Run> m_runs;
};
