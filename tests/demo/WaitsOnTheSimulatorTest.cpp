// What is asked during the GUI thread's waits on the demo (a batch run's
// pause, a link's reply wait, a download), checked against the zynsim
// program's bus traffic: closes are put off to the wait's end and carried out
// once, and a run told that it ended sends nothing more.
#include "DemoOnTheSimulator.h"

#include "app/shell/MainFrameResources.h"
#include "platform/Clock.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/MdiChildFrame.h"
#include "projector/batch/BatchFilePage.h"
#include "support/FileBytes.h"

#include <gmock/gmock.h>

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <fstream>

namespace
{
using namespace zyn::test;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The real clock, which the test can make leap ahead: a batch run's pause
// then ends at once, as if its time had passed, at the moment the test has
// done what it does during the pause.
class LeapingClock final : public zyn::Clock
{
public:
    std::uint32_t GetTickCount() override { return m_real.GetTickCount() + m_ahead.load(); }
    void Sleep(std::uint32_t ms) override { m_real.Sleep(ms); }
    void Leap(std::uint32_t ms) { m_ahead.fetch_add(ms); }

private:
    zyn::SteadyClock m_real;
    std::atomic<std::uint32_t> m_ahead{0};
    zyn::ClockOverride m_override{*this};
};

// The lines of a run log, each without its time stamp.
Lines RunLogLines(const fs::path& log)
{
    Lines lines;
    std::istringstream in(FileBytes(log));
    for (std::string line; std::getline(in, line);)
        if (line.size() > 18 && line[2] == '/' && line[17] == ' ')
            lines.push_back(line.substr(18));
    return lines;
}

class WaitsOnTheSimulator : public FlashDownloadOnTheSimulator
{
protected:
    BatchFilePage* BatchPage()
    {
        for (CSelectionPage* each : ProjrCtrlView::Get()->GetPages())
            if (auto* batch = dynamic_cast<BatchFilePage*>(each))
                return batch;
        return nullptr;
    }
    fs::path WriteBatch(const char* name, const char* text)
    {
        const fs::path file = dir / name;
        std::ofstream(file) << text;
        return file;
    }
    // Every write the board saw since `from` is a line of the run log.
    void ExpectEveryWriteLogged(std::size_t from, const fs::path& log)
    {
        const Lines logged = RunLogLines(log);
        const Lines traffic = simulator->Traffic();
        for (std::size_t i = from; i < traffic.size(); ++i)
        {
            if (traffic[i].rfind("W 36 ", 0) != 0)
                continue;
            std::string line = "w 36 " + traffic[i].substr(5);
            EXPECT_THAT(logged, Contains(line)) << testing::PrintToString(logged);
        }
    }

    zyn::test::ChannelLines serialErrors{"Serial Errors"};
};

// The user closes the Projector Control window (File > Close, Close All)
// during a batch run's pause; the close waits for the pause's end. Then the
// run ends there, saying why, and its next line never reaches the board; or
// the user presses Stop while a write waits for the stopped board's reply:
// the write reaches the board once it answers, and the run log lists it
// before the line that ends the run. Either way nothing more is sent, and
// the link reports nothing refused.
TEST_F(WaitsOnTheSimulator, ARunToldEndedSendsNothingMoreAndLogsEveryWriteThatReachedTheBoard)
{
    const struct
    {
        const char* name;
        std::uint32_t closeCommand; // during the pause; 0: Stop during the write's reply wait
        std::string endLine;
    } cases[] = {
        {"close", mainframe::ID_CLOSE, "Batchfile Interrupted: the Projector Control window was closed"},
        {"closeall", mainframe::ID_CLOSE_ALL,
         "Batchfile Interrupted: the Projector Control window was closed"},
        {"stop", 0, "Batchfile Interrupted"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartDemo();
        OpenPanel();
        LeapingClock clock;
        serialErrors.lines.clear();
        const fs::path file = WriteBatch((std::string(c.name) + ".bf").c_str(), "w 36 20 40\n"
                                                                                "d 7fff\n" // 33 s
                                                                                "w 36 20 41\n");
        const fs::path log = dir / (std::string(c.name) + ".log");
        BatchFilePage* batch = BatchPage();
        ASSERT_NE(batch, nullptr);
        I2C* link = ProjrCtrlTool::Get()->GetTransport();
        ASSERT_NE(link, nullptr);
        const std::size_t trafficBefore = simulator->Traffic().size();
        std::optional<ContinueAtTheEnd> continueAtTheEnd;
        if (c.closeCommand == 0)
        {
            ASSERT_TRUE(simulator->Signal(SIGSTOP));
            continueAtTheEnd.emplace(ContinueAtTheEnd{*simulator});
        }

        bool acted = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout,
                         [&]
                         {
                             if (acted)
                                 return;
                             if (c.closeCommand != 0 &&
                                 zyn::GuiWaits::What() == QStringLiteral("the batch run's pause"))
                             {
                                 acted = true;
                                 Frame().OnCmdMsg(c.closeCommand, zyn::CmdMsg::Command, nullptr);
                                 EXPECT_NE(ProjrCtrlView::Get(), nullptr) << "closed under the pause";
                                 clock.Leap(0x8000); // the pause's time has passed
                             }
                             else if (c.closeCommand == 0 && link->IsInTransaction())
                             {
                                 acted = true;
                                 batch->OnStop();
                                 simulator->Signal(SIGCONT);
                             }
                         });
        timer.start(20);
        batch->RequestRun(file.string().c_str());
        const std::string endLine = c.endLine;
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                const Lines logged = RunLogLines(log);
                return !logged.empty() && logged.back() == endLine;
            }))
            << FileBytes(log);
        timer.stop();
        ASSERT_TRUE(acted);
        // Whatever the run would do after its end, the board would have seen
        // by the time its window has gone and the link with it.
        if (c.closeCommand != 0)
            ASSERT_TRUE(RunEventLoopUntil([] { return ProjrCtrlView::Get() == nullptr; }));
        else
            RunEventLoopFor(200);

        const Lines traffic = simulator->Traffic();
        EXPECT_EQ(Lines(traffic.begin() + static_cast<std::ptrdiff_t>(trafficBefore), traffic.end()),
                  Lines{"W 36 20 40"});
        ExpectEveryWriteLogged(trafficBefore, log);
        EXPECT_THAT(serialErrors.lines, Not(Contains(HasSubstr("refused"))))
            << testing::PrintToString(serialErrors.lines);
        EXPECT_TRUE(boxes.shown().empty());
        continueAtTheEnd.reset();
        app.reset();
        simulator.reset();
    }
}
} // namespace
