#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "links/core/I2C.h"
#include "log/streams/SilentStreamBuf.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "projector/batch/BatchInterpreter.h"
#include "projector/executor/IProjectorHost.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// A link that takes every write and answers every read with its address.
class EchoLink final : public I2C
{
public:
    int Reset() override { return 0; }
    int Send(const std::uint8_t*, std::uint8_t, int, int) override { return 0; }
    int SendData(const std::uint8_t*, std::uint8_t addr, int, int) override { return addr & 1; }
    int SendDataDownload(const std::uint8_t*, std::uint8_t, int, int) override { return 0; }
    int SendByteToAddr(std::uint8_t, int, std::uint8_t) override { return 0; }
    int ReadByte(std::uint8_t addr) override { return addr; }
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override
    {
        if (len > 0)
            std::memset(buf, addr, static_cast<std::size_t>(len));
        return 0;
    }
    std::uint8_t TypeID() override { return 3; }
    CString GetDescription() override { return "fuzz"; }
};

class FuzzHost final : public IProjectorHost
{
public:
    FuzzHost() { IProjectorHost::Set(this); }
    ~FuzzHost() override { IProjectorHost::Set(nullptr); }
    I2C* GetCurrentTransport() override { return &link; }
    tostream& GetLogStream() override { return stream; }

    EchoLink link;
    SilentStreamBuf buffer;
    tostream stream{&buffer};
};

// Time passes without waiting: delays of half a minute cost nothing.
class InstantClock final : public zyn::Clock
{
public:
    std::uint32_t GetTickCount() override { return m_tick; }
    void Sleep(std::uint32_t ms) override { m_tick += ms; }

private:
    std::uint32_t m_tick = 0;
};

class SilentView final : public IBatchRunView
{
public:
    bool HasWindow() const override { return true; }
    void EnableRun(bool) override {}
    void EnableStop(bool) override {}
    void EnableResume(bool) override {}
    void FocusResume() override {}
    void SetStatus(const CString&) override {}
    void ShowOptions(const BatchOptions&) override {}
    // Every other pause meets a silent run, so both ways are taken.
    bool CanPause() const override
    {
        m_canPause = !m_canPause;
        return m_canPause;
    }
    CString AskPause(const CString&) override { return "ok"; }

private:
    mutable bool m_canPause = false;
};

// A paused run is resumed once and stopped the next time. "goto begin" makes a
// file run until someone presses Stop: after a few thousand steps, or once the
// run log holds megabytes (a loop of 64 KB reads), the fuzzer does.
class Events final : public IBatchEvents
{
public:
    static constexpr int kMaxSteps = 2000;
    static constexpr std::uintmax_t kMaxLogBytes = 4u << 20;

    void DispatchPending() override
    {
        if (interpreter && (++steps > kMaxSteps || LogBytes() > kMaxLogBytes))
            interpreter->Stop();
    }
    std::filesystem::path runLog;
    void WaitForEvent() override
    {
        if (interpreter && resumes++ < 1)
            interpreter->Resume();
        else if (interpreter)
            interpreter->Stop();
    }
    void Sleep(std::uint32_t ms, const std::function<bool()>&) override { zyn::Sleep(ms); }
    bool QuitRequested() override { return false; }

    BatchInterpreter* interpreter = nullptr;
    int resumes = 0;

private:
    std::uintmax_t LogBytes() const
    {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(runLog, error);
        return error ? 0 : size;
    }

public:
    int steps = 0;
};

// Chains stay inside the fuzzer's own folder: an absolute path or one going
// up could name any file of the machine, which would fuzz the machine's
// files rather than the reader.
bool ChainsLeaveTheFolder(const std::string& text)
{
    return text.find('/') != std::string::npos || text.find('\\') != std::string::npos ||
           text.find("..") != std::string::npos;
}

// Chained files are looked for beside the batch file, in the process's
// scratch folder.
const std::filesystem::path& BatchFolder()
{
    return zyn::fuzz::Scratch();
}
} // namespace

ZYN_FUZZ_TARGET(batch)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (ChainsLeaveTheFolder(text))
        return;
    const std::filesystem::path path = BatchFolder() / "fuzz.bf";
    std::filesystem::remove(BatchFolder() / "fuzz.log");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

    InstantClock clock;
    zyn::ClockOverride time(clock);
    zyn::BatchMessageBoxService boxes;
    zyn::MessageBoxServiceOverride noBoxes(boxes);
    FuzzHost host;
    SilentView view;
    Events events;
    BatchInterpreter interpreter(&view, events);
    events.interpreter = &interpreter;
    events.runLog = BatchFolder() / "fuzz.log";
    interpreter.Options().stopOnFirstError = size % 3 == 0;
    interpreter.Options().messageBoxOnError = size % 5 == 0;
    interpreter.RunBatchFile(path.string().c_str());
}
