#pragma once

#include "ExecutorTestSupport.h"
#include "projector/batch/BatchInterpreter.h"

#include <functional>
#include <string>
#include <vector>

namespace zyn::test
{
// The page of a run as the interpreter sees it: button states, the status
// line and the pause dialog, written down.
class FakeBatchView : public IBatchRunView
{
public:
    bool HasWindow() const override { return window; }
    void EnableRun(bool enable) override { run = enable; }
    void EnableStop(bool enable) override { stop = enable; }
    void EnableResume(bool enable) override { resume = enable; }
    void FocusResume() override { ++resumeFocused; }
    void SetStatus(const CString& text) override { statuses.push_back(text.str()); }
    void ShowOptions(const BatchOptions&) override { ++optionsShown; }
    bool CanPause() const override { return !silent; }
    CString AskPause(const CString& message) override
    {
        pauses.push_back(message.str());
        return CString(response.c_str());
    }

    bool window = true;
    bool run = true;
    bool stop = false;
    bool resume = false;
    int resumeFocused = 0;
    int optionsShown = 0;
    bool silent = false;
    std::string response;
    std::vector<std::string> statuses;
    std::vector<std::string> pauses;
};

// Virtual time and scripted events: a sleep moves the clock on; every
// dispatch after a step may run the test's hook (a Stop press, say); a
// paused run calls `onPaused` (a Resume press) and stops when there is none.
class FakeBatchEvents : public IBatchEvents
{
public:
    void DispatchPending() override
    {
        ++dispatches;
        if (onDispatch)
            onDispatch(dispatches);
    }
    void WaitForEvent() override
    {
        ++waits;
        if (onPaused)
            onPaused();
        else if (interpreter)
            interpreter->Stop(); // nobody would ever press Resume
    }
    void Sleep(std::uint32_t ms, const std::function<bool()>& stop) override
    {
        sleeps.push_back(ms);
        if (!(stop && stop()))
            zyn::Sleep(ms);
    }
    bool QuitRequested() override { return quit; }

    BatchInterpreter* interpreter = nullptr;
    std::function<void(int)> onDispatch;
    std::function<void()> onPaused;
    std::vector<std::uint32_t> sleeps;
    int dispatches = 0;
    int waits = 0;
    bool quit = false;
};

// A link that also writes down sends, resets and the ignore-acknowledge switch.
class BatchLink : public FakeI2C
{
public:
    int Reset() override
    {
        calls.push_back("Reset");
        return 0;
    }
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override
    {
        calls.push_back(format("Send %02x %02x [", addr, subaddr) + HexBytes(image + subaddr, len) + "]");
        return sendStatus.empty() ? 0 : Next();
    }
    void SetIgnoreAck(int ignore) override
    {
        calls.push_back(format("IgnoreAck %d", ignore));
        FakeI2C::SetIgnoreAck(ignore);
    }

private:
    int Next()
    {
        const int status = sendStatus.front();
        sendStatus.pop_front();
        return status;
    }
};
} // namespace zyn::test
