#pragma once

#include "LinkTestSupport.h"
#include "layout/fields/FieldList.h"
#include "projector/FunctionTestSupport.h"
#include "projector/autolock/AlfDvtTest.h"
#include "projector/executor/INamedCommandRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zyn::test
{
// What the projector reports for one format: the autolock status of each
// status read (the last one repeats) and the measured fields.
struct Projection
{
    std::vector<int> statuses{2};
    std::map<std::string, Value> measured;
};

// A signal generator and a projector behind the autolock test's named
// commands: the commands read and fill the "pc_alfdvt_" fields as the
// ".projector" commands would. Every call is written down.
class FakeBench final : public INamedCommandRunner
{
public:
    void ReadCommands(const CString& id) override
    {
        Record("R " + id.str());
        FieldList& fields = FieldList::GetInstance();
        if (id == "AlfDvtGetAppVersion")
        {
            fields.SetValue("pc_alfdvt_appver_maj", Value(2));
            fields.SetValue("pc_alfdvt_appver_min", Value(3));
            fields.SetValue("pc_alfdvt_appver_patch", Value(4));
        }
        else if (id == "AlfDvtGetAPIVersion")
        {
            fields.SetValue("pc_alfdvt_apiver_maj", Value(1));
            fields.SetValue("pc_alfdvt_apiver_min", Value(0));
            fields.SetValue("pc_alfdvt_apiver_patch", Value(7));
        }
        else if (id == "AlfDvtGetASICVersion")
            fields.SetValue("pc_alfdvt_asicver", Value("B2"));
        else if (id == "AlfDvtReadResponse")
        {
            if (!pendingAnswers.empty())
            {
                fields.SetValue("pc_alfdvt_generator_response1", Value(pendingAnswers.front().c_str()));
                if (!endlessAnswers)
                    pendingAnswers.pop_front();
            }
            if (!m_checkAnswer.empty())
                fields.SetValue("pc_alfdvt_generator_response2", Value(m_checkAnswer.c_str()));
        }
        else if (id == "AlfDvtReadStatus")
        {
            const Projection& projection = projections[m_format];
            const std::size_t read = std::min(m_statusReads++, projection.statuses.size() - 1);
            fields.SetValue("pc_alfdvt_alg_status", Value(projection.statuses[read]));
            for (const auto& [name, value] : projection.measured)
                fields.SetValue(name.c_str(), value);
        }
    }
    void WriteCommands(const CString& id) override
    {
        Record("W " + id.str());
        const std::string format = Text("pc_alfdvt_formatname");
        const std::string image = Text("pc_alfdvt_imagename");
        if (id == "AlfDvtCheckFormatExists")
            m_checkAnswer = std::string(missingFormats.count(format) ? "0" : "1") + ";" +
                            (missingImages.count(image) ? "0" : "1");
        else if (id == "AlfDvtSetSignalFormat")
        {
            m_format = format;
            m_statusReads = 0;
            tested.push_back(format);
        }
        else if (id == "AlfDvtEnableOutputs")
            calls.back() += " " + Text("pc_alfdvt_outputsenable");
        else if (id == "AlfDvtSwitchAnalogDigitalSROP")
            calls.back() += " " + Text("pc_alfdvt_srop");
    }
    void Wait(std::uint32_t ms) override
    {
        Record("wait " + std::to_string(ms));
        if (duringWait)
            duringWait(ms);
    }
    bool IsCancelRequested() override { return cancel; }
    void CommitEdits() override { ++commits; }

    static std::string Text(const char* field)
    {
        const Field* found = FieldList::GetInstance().Find(field);
        return found ? static_cast<CString>(found->GetValue()).str() : "(none)";
    }
    // The calls whose text starts with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }

    std::vector<std::string> calls;
    std::vector<std::string> tested; // format names, in the order set
    std::map<std::string, Projection> projections;
    std::set<std::string> missingFormats;
    std::set<std::string> missingImages;
    std::deque<std::string> pendingAnswers; // left over in the generator
    bool endlessAnswers = false;
    bool cancel = false;
    int commits = 0;
    std::function<void(std::uint32_t)> duringWait;
    std::function<void(const std::string&)> onCall;

private:
    void Record(const std::string& call)
    {
        calls.push_back(call);
        if (onCall)
            onCall(call);
    }

    std::string m_checkAnswer;
    std::string m_format;
    std::size_t m_statusReads = 0;
};

// A bench, a log, a temporary folder with the input file and the settings
// fields, at a fixed time in UTC.
class AutolockTest : public testing::Test
{
protected:
    // 2024-03-05 14:06:09 UTC, a Tuesday.
    static constexpr std::int64_t kStart = 1709647569;

    AutolockTest()
    {
        FieldList::DeleteInstance();
        Setting("pc_alfdvt_outdir", Value((folder.path().string() + "/").c_str()));
        Setting("pc_alfdvt_infile", Value(input.c_str()));
        Setting("pc_alfdvt_iterations", Value(1));
    }
    ~AutolockTest() override { FieldList::DeleteInstance(); }

    static void Setting(const char* name, const Value& value)
    {
        FieldList::GetInstance().SetValue(name, value);
    }
    void Input(const std::string& text) { WriteText(input, text); }

    // Makes the test and initialises it; false (test deleted) when Init fails.
    bool Start()
    {
        test = std::make_unique<AlfDvtTest>(bench, log.stream);
        if (test->Init())
            return true;
        test.reset();
        return false;
    }
    // RunStep as the button does it: the test goes when it is over.
    bool Step()
    {
        const bool stays = test->RunStep();
        if (!stays)
            test.reset();
        return stays;
    }
    // Runs until the test is over (or a limit of steps is reached).
    void RunToEnd()
    {
        for (int step = 0; test && step < 100; ++step)
            Step();
        EXPECT_FALSE(test) << "the test did not end";
    }

    std::string ResultFile() const { return ReadText(folder / "AlfDVT_2024-03-05_1406-09.txt"); }
    std::string SecondFile() const { return ReadText(folder / "AlfDVT_2024-03-05_1406-09b.txt"); }
    std::vector<std::string> ResultLines() const
    {
        std::vector<std::string> lines;
        std::string text = ResultFile();
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    ScopedTimeZone utc{"UTC0"};
    FixedCalendarClock clock{kStart};
    TempDir folder;
    std::string input = (folder / "input.txt").string();
    FakeBench bench;
    RecordedLog log;
    std::unique_ptr<AlfDvtTest> test;
};
} // namespace zyn::test
