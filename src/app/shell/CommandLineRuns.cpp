#include "app/shell/CommandLineRuns.h"

#include "platform/TextEncoding.h"

#include <algorithm>
#include <tuple>

void CommandLineRuns::Expect(const CString& argument)
{
    // A tool reads the command line again with each project it is handed;
    // its one run must not be waited for twice.
    if (std::any_of(m_runs.begin(), m_runs.end(), [&](const Run& r) { return r.argument == argument; }))
        return;
    m_runs.push_back(Run{argument, false, 0, Outcome::Success, CString()});
}

bool CommandLineRuns::Ended(const CString& argument, int code, Outcome outcome, const CString& word)
{
    const auto run = std::find_if(m_runs.begin(), m_runs.end(),
                                  [&](const Run& r) { return !r.ended && r.argument == argument; });
    if (run == m_runs.end())
    {
        // Not announced (a caller of its own, a test): it counts all the same.
        m_runs.push_back(Run{argument, true, code, outcome, word});
    }
    else
    {
        run->ended = true;
        run->code = code;
        run->outcome = outcome;
        run->word = word;
    }
    return AllEnded();
}

bool CommandLineRuns::AllEnded() const
{
    return std::all_of(m_runs.begin(), m_runs.end(), [](const Run& r) { return r.ended; });
}

int CommandLineRuns::ExitCode() const
{
    const Run* worst = nullptr;
    for (const Run& run : m_runs)
        if (run.ended && (!worst || std::tie(run.outcome, run.code) > std::tie(worst->outcome, worst->code)))
            worst = &run;
    return worst ? worst->code : 0;
}

CString CommandLineRuns::Summary() const
{
    const int code = ExitCode();
    if (m_runs.size() < 2 || code == 0)
        return CString();
    CString text = CString::Formatted("Exit code %d, the worse of the runs this start asked for:", code);
    for (const Run& run : m_runs)
    {
        // The argument is the command line's bytes, maybe no UTF-8.
        const CString argument = zyn::Readable(run.argument);
        text += run.ended ? CString::Formatted("\n%s ended %d (%s)", argument.GetString(), run.code,
                                               run.word.GetString())
                          : CString::Formatted("\n%s did not end", argument.GetString());
    }
    return text;
}
