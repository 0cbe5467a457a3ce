#pragma once

#include "platform/CString.h"
#include "platform/WholeRecordFile.h"
#include "projector/batch/CBatchFile.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class I2C;

// The run options of the batch page's check boxes.
struct BatchOptions
{
    bool messageBoxOnError = false;
    bool stopOnFirstError = false;
    bool logToWindow = true;
    bool logToFile = true;
};

// What the interpreter needs of the page that shows a run.
class IBatchRunView
{
public:
    virtual ~IBatchRunView() = default;
    // Whether the page's window exists.
    virtual bool HasWindow() const = 0;
    virtual void EnableRun(bool enable) = 0;
    virtual void EnableStop(bool enable) = 0;
    virtual void EnableResume(bool enable) = 0;
    virtual void FocusResume() = 0;
    virtual void SetStatus(const CString& text) = 0;
    // The options as the run takes them, shown in the page.
    virtual void ShowOptions(const BatchOptions& options) = 0;
    // Whether anyone can answer a pause: not in a silent batch run, where
    // nobody types a response or presses Resume.
    virtual bool CanPause() const = 0;
    // The "Batch File Paused" dialog with the message; the response typed.
    virtual CString AskPause(const CString& message) = 0;
};

// How a run lets the rest of the program go on between its steps.
class IBatchEvents
{
public:
    virtual ~IBatchEvents() = default;
    // Handles every event that waits, without waiting for more.
    virtual void DispatchPending() = 0;
    // Waits until at least one event arrives and handles it (a paused run).
    virtual void WaitForEvent() = 0;
    // Lets `ms` milliseconds pass handling events; ends early once `stop`
    // answers true.
    virtual void Sleep(std::uint32_t ms, const std::function<bool()>& stop) = 0;
    // The application is ending.
    virtual bool QuitRequested() = 0;
};

// Batch files (".bf"): plain text, one I2C command a line, run one line a step
// against the projector-control tool's current link, with a run log in the
// tool's channel and beside the batch file. Files can chain others (a stack
// of open files), define aliases, rewind and compare data read with the
// expected values.
//
// States: idle, running, paused. The end reason of a run: 0 completed, 1
// interrupted, 2 error (2 before the first run). Every failed command is
// logged and counted. With "Stop on first error" the failures that have a
// stop message end the whole run with it: a write or send the link refuses,
// a read that fails or reads other data than expected, a chained file that
// cannot be opened, wrong or missing parameters of write, read, sendrcv,
// goto, byteswap, writedelay and options, a send text too long for its
// buffer (a short write stops with "Stop due to incorrect parameters"). The
// others never stop a run: an unknown command, a send without its two
// numbers, with a sub-address above FF or without text, an empty quoted
// text, a delay of 0 or above 7FFF. A run that goes on past a failure ends
// with the error reason, and its log's last line counts the failed commands.
class BatchInterpreter
{
public:
    enum State
    {
        kIdle = 0,
        kRunning = 1,
        kPaused = 2,
    };
    enum EndReason
    {
        kCompleted = 0,
        kInterrupted = 1,
        kError = 2,
    };
    // A file that chains itself would open files until none could be opened.
    static constexpr std::size_t kMaxChainDepth = 32;
    // The largest read a line may ask for: the count sizes the buffer.
    static constexpr std::uint32_t kMaxReadCount = 0xFFFF;
    static constexpr int kSendBufferSize = 256;

    BatchInterpreter(IBatchRunView* view, IBatchEvents& events);
    ~BatchInterpreter();
    BatchInterpreter(const BatchInterpreter&) = delete;
    BatchInterpreter& operator=(const BatchInterpreter&) = delete;

    // The page that shows the run went: the run ends at its next step.
    void DetachView();

    // Idle: starts a run of `path` and returns its end reason when it is
    // over. Running: chains `path` on top of the file being read (the run
    // reads it to its end, then carries on after the chain line) and answers
    // 0, or 2 when it could not be opened.
    int RunBatchFile(const CString& path);
    // One step: the next line of the top file.
    void ExecuteLine();
    // Ends the top file (reason 0) or every file (1, 2) with a log line.
    void StopFile(const CString& message, int reason);
    // The run log: the tool's channel and the log file, as the options say.
    void LogLine(const CString& text, bool stamped = true);
    // A line of the run's log file alone, stamped: what the channel has been
    // told already by other means.
    void LogFileLine(const CString& text);

    // The page's Resume and Stop.
    void Resume();
    // Stop and Interrupt end the run at once, or, during a line's
    // transaction, once that line is logged: it sends nothing more.
    void Stop();
    // Ends a run under way as interrupted for a reason other than Stop (its
    // page went): the run's end line says why, "Batchfile Interrupted: why".
    void Interrupt(const CString& why);
    // The end line of a run that projector control's cancel or the
    // program's quit ends: with the cancel's reason when it has one (the
    // program ends on a signal), else as at Stop.
    static CString InterruptedText();

    int GetState() const { return m_state; }
    int GetEndReason() const { return m_endReason; }
    bool IsFinished() const { return m_finished; }
    // The last run sent nothing more: a download held the link (told).
    bool WasRefused() const { return m_refused; }
    // The commands of the current or last run that failed.
    int GetFailedCommands() const { return m_failedCommands; }
    // The run log's last line of a run in which `count` commands failed.
    static CString FailedCommandsText(int count);
    BatchOptions& Options() { return m_options; }
    const BatchOptions& Options() const { return m_options; }
    std::uint32_t GetWriteDelay() const { return m_writeDelay; }
    bool GetByteSwap() const { return m_byteSwap; }
    const CBatchFile& GetFile() const { return m_file; }
    const std::map<CString, CString>& GetAliases() const { return m_aliases; }
    // The log file a batch file writes: ".bf" (any case) becomes ".log",
    // any other name gets ".log" appended.
    static CString LogFileName(const CString& path);

    // The clock of the log stamps (tests fix it).
    void SetTimeSource(std::function<std::time_t()> now) { m_now = std::move(now); }

private:
    using Command = void (BatchInterpreter::*)(const CString& line, const CString& arguments);
    struct CommandRow
    {
        const char* name;
        Command command;
    };
    static const CommandRow kCommands[];

    int StartRun(const CString& path);
    int Chain(const CString& path);
    I2C* Transport() const;
    void SetTransportFlag(int flag) const;
    bool StopOnError(const char* message);
    // The command of this step failed (counted once a step).
    void CommandFailed();
    // CommandFailed, then StopOnError.
    bool Fail(const char* stopMessage);
    CString Stamp() const;
    // Appends one record to the open log file, when the options keep one.
    void WriteLogRecord(const CString& line, bool stamped);
    void Pause(std::uint32_t ms);
    // Once a run: the log file could not be written.
    void ReportLogFailure();

    void Echo(const CString& line, const CString& arguments);
    void Write(const CString& line, const CString& arguments);
    void Send(const CString& line, const CString& arguments);
    void Read(const CString& line, const CString& arguments);
    void Delay(const CString& line, const CString& arguments);
    void ChainCommand(const CString& line, const CString& arguments);
    void PauseCommand(const CString& line, const CString& arguments);
    void SendRcv(const CString& line, const CString& arguments);
    void Goto(const CString& line, const CString& arguments);
    void ByteSwap(const CString& line, const CString& arguments);
    void Alias(const CString& line, const CString& arguments);
    void WriteDelay(const CString& line, const CString& arguments);
    void OptionsCommand(const CString& line, const CString& arguments);

    // An empty quoted text among the data tokens: a box, and the line failed.
    void NullText();
    // Writes, retrying once after a reset unless a first error stops the run.
    void Transfer(const CString& line, const std::function<int(I2C&)>& transfer);
    // Runs one transaction on the link (its status back). A stop asked
    // while it runs (Stop during its reply wait, the page going) waits for
    // the line's log: what reached the board is in the run log before the
    // line that ends the run.
    int OnTheLink(const std::function<int()>& transaction);
    // Whether a stop asked during the line's transaction waits to be
    // carried out: the line sends nothing more.
    bool StopAsked() const { return m_stopAsked.has_value(); }
    // Compares the bytes read with the expected text of a read line.
    static bool Matches(const std::vector<std::uint8_t>& bytes, const CString& expected);

    IBatchRunView* m_view;
    IBatchEvents& m_events;
    BatchOptions m_options;
    CBatchFile m_file;
    std::map<CString, CString> m_aliases;
    zyn::WholeRecordFile m_log; // the run log, a line a record
    CString m_logName;
    bool m_logFailed = false;
    bool m_logFailureReported = false;
    unsigned m_logFileFailuresAtStart = 0; // the application's log file
    std::function<std::time_t()> m_now;
    std::uint32_t m_writeDelay = 0;
    int m_state = kIdle;
    int m_endReason = kError;
    int m_failedCommands = 0;
    bool m_stepFailed = false;
    bool m_finished = true;
    bool m_byteSwap = false;
    bool m_detached = false;
    bool m_refused = false;
    bool m_onTheLink = false;
    // A stop asked during a transaction, carried out once its line is logged.
    struct StopAskedOnTheLink
    {
        CString message;
        int reason;
    };
    std::optional<StopAskedOnTheLink> m_stopAsked;
};
