/*
 * Runs batch files line by line against the projector's link. RunBatchFile starts a run or, while
 * one is running, puts a further file on top of the open ones. The loop in StartRun calls
 * ExecuteLine, which finds the command word in kCommands and hands its handler the whole line and
 * the text after the word. Handlers record trouble through Fail or CommandFailed and write their
 * output with LogLine. StopFile is where a started run ends; a stop that comes during a
 * transaction waits in m_stopAsked until the line is done.
 */
#include "projector/batch/BatchInterpreter.h"

#include "links/core/I2C.h"
#include "log/core/LogFile.h"
#include "log/streams/qv_streambuf.h"
#include "log/streams/tostream.h"
#include "platform/CLocale.h"
#include "platform/MessageBoxService.h"
#include "platform/NoticeOnceScope.h"
#include "platform/gui/GuiWait.h"
#include "platform/Numbers.h"
#include "platform/TextEncoding.h"
#include "projector/batch/BatchTokens.h"
#include "projector/executor/IProjectorHost.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

using BatchTokens::BeforeComment;
using BatchTokens::IsBlank;
using BatchTokens::TrimBlanks;
using zyn::Readable;

// Looked up in this order; the lower-cased command word must equal a name.
const BatchInterpreter::CommandRow BatchInterpreter::kCommands[] = {
    {"e", &BatchInterpreter::Echo},
    {"echo", &BatchInterpreter::Echo},
    {"w", &BatchInterpreter::Write},
    {"write", &BatchInterpreter::Write},
    {"s", &BatchInterpreter::Send},
    {"send", &BatchInterpreter::Send},
    {"r", &BatchInterpreter::Read},
    {"read", &BatchInterpreter::Read},
    {"d", &BatchInterpreter::Delay},
    {"delay", &BatchInterpreter::Delay},
    {"c", &BatchInterpreter::ChainCommand},
    {"chain", &BatchInterpreter::ChainCommand},
    {"p", &BatchInterpreter::PauseCommand},
    {"pause", &BatchInterpreter::PauseCommand},
    {"sendrcv", &BatchInterpreter::SendRcv},
    {"sr", &BatchInterpreter::SendRcv},
    {"goto", &BatchInterpreter::Goto},
    {"g", &BatchInterpreter::Goto},
    {"byteswap", &BatchInterpreter::ByteSwap},
    {"alias", &BatchInterpreter::Alias},
    {"writedelay", &BatchInterpreter::WriteDelay},
    {"options", &BatchInterpreter::OptionsCommand},
};

namespace
{
// Status for a read without a transport: not 0, so Read and SendRcv take the same error path as
// after a failed transfer.
constexpr int kBadStatus = -1;

CString Lower(const CString& text)
{
    CString out = text;
    out.MakeLower();
    return out;
}

// Null without a projector host; LogLine and StartRun then leave the window output out.
tostream* Channel()
{
    IProjectorHost* host = IProjectorHost::Get();
    return host ? &host->GetLogStream() : nullptr;
}

void ShowBox(const CString& text)
{
    zyn::MessageBox(text.GetString(), zyn::MB_OK | zyn::MB_ICONERROR);
}

// "0x%.2X " per byte, written by hand: a read may bring 64 KB.
CString DataReport(const std::uint8_t* data, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string report("Data = ");
    // Five characters a byte, so one allocation holds the whole report: the bytes 0A FF give "Data
    // = 0x0A 0xFF ".
    report.reserve(report.size() + count * 5);
    for (std::size_t i = 0; i < count; ++i)
    {
        const char byte[5] = {'0', 'x', kDigits[data[i] >> 4], kDigits[data[i] & 0xF], ' '};
        // The array has no terminating zero, so it must be appended by its size.
        report.append(byte, sizeof byte);
    }
    return CString(std::move(report));
}

// One hexadecimal number at the start of `text` (blanks skipped); none when
// the text does not begin with one.
std::optional<std::uint32_t> HexNumber(const CString& text, const char** end = nullptr)
{
    const zyn::ParsedInteger parsed = zyn::ParseUnsigned(text.GetString(), 16);
    // Set also when no number was found. It points into the buffer of `text`, which must outlive
    // it.
    if (end)
        *end = parsed.end;
    // No character was used up. Without this test a missing number could not be told from a 0.
    if (parsed.end == text.GetString())
        return std::nullopt;
    return parsed.bits;
}

// A log line holds the text up to its first line end.
CString FirstLine(const CString& text)
{
    const int end = text.FindOneOf("\r\n");
    return end >= 0 ? text.Left(end) : text;
}
} // namespace

// Neither the view nor the event pump is owned. The pump must outlive the interpreter; the view
// may go earlier if DetachView is called first. Stamp takes its time from m_now, which starts out
// as the system clock.
BatchInterpreter::BatchInterpreter(IBatchRunView* view, IBatchEvents& events)
    : m_view(view), m_events(events), m_now([] { return std::time(nullptr); })
{
}

BatchInterpreter::~BatchInterpreter() = default;

// For a view that goes before its run does. The null pointer keeps the run from calling into it,
// and m_detached makes the loop in StartRun end the run as interrupted after the current step.
void BatchInterpreter::DetachView()
{
    m_view = nullptr;
    m_detached = true;
}

// "a.bf" and "a.BF" both give "a.log"; another ending is kept, so "a.txt" gives "a.txt.log".
CString BatchInterpreter::LogFileName(const CString& path)
{
    if (path.GetLength() >= 3 && path.Right(3).CompareNoCase(".bf") == 0)
        return path.Left(path.GetLength() - 3) + ".log";
    return path + ".log";
}

// Asked for anew at each use instead of being kept, because events handled during a run may change
// or remove the link.
I2C* BatchInterpreter::Transport() const
{
    IProjectorHost* host = IProjectorHost::Get();
    return host ? host->GetCurrentTransport() : nullptr;
}

// Without a transport the flag is dropped. StartRun sets it again before the next line, so a link
// that appears during a run still gets it.
void BatchInterpreter::SetTransportFlag(int flag) const
{
    if (I2C* transport = Transport())
        transport->SetFlag(flag);
}

CString BatchInterpreter::Stamp() const
{
    const std::time_t now = m_now();
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    // "%x %X" in the C locale: 12/31/24 23:59:58, whatever the user's locale.
    strftime_l(text, sizeof text, "%x %X", &local, zyn::CLocale());
    return CString(text);
}

// Writes one line to the window and to the run's log file, each only if its option is on. The
// stamp goes into the file alone.
void BatchInterpreter::LogLine(const CString& text, bool stamped)
{
    const CString line = FirstLine(text);
    if (m_options.logToWindow)
        if (tostream* channel = Channel())
            *channel << line << "\n" << std::flush;
    WriteLogRecord(line, stamped);
}

// Leaves the window out whatever its option says; the record in the file always has a stamp.
void BatchInterpreter::LogFileLine(const CString& text)
{
    WriteLogRecord(FirstLine(text), true);
}

// After one failed write the later records are dropped, so no newer line follows a gap in the log.
void BatchInterpreter::WriteLogRecord(const CString& line, bool stamped)
{
    if (!m_options.logToFile || !m_log.IsOpen() || m_logFailed)
        return;
    // The line end comes before the text, not after it, so a record starts on a line of its own
    // even when the file was left without a final line end.
    std::string record(1, '\n');
    if (stamped)
        record += Stamp().str() + ' ';
    record += line.str();
    // A full disk: the log keeps its whole lines, and the run, which
    // cannot keep its record, ends with an error at the next step
    // instead of claiming a completed run.
    if (!m_log.Write(record))
        m_logFailed = true;
}

// Reached from the run loop and again from StopFile, so a flag keeps the box to one. m_logFailed
// is already set by then, so this LogLine shows in the window only.
void BatchInterpreter::ReportLogFailure()
{
    if (m_logFailureReported)
        return;
    m_logFailureReported = true;
    const CString text = CString::Formatted("***Error: Could not write batch log file %s", Readable(m_logName).GetString());
    LogLine(text);
    ShowBox(text);
}

CString BatchInterpreter::FailedCommandsText(int count)
{
    return count == 1 ? CString("***Error: 1 command failed")
                      : CString::Formatted("***Error: %d commands failed", count);
}

// Counts a line once, however many of its parts fail: ExecuteLine clears m_stepFailed before the
// command runs. A line whose token calls NullText and which then ends in Fail adds 1, not 2.
// StopFile turns a count above 0 into an error for the whole run.
void BatchInterpreter::CommandFailed()
{
    if (m_stepFailed)
        return;
    m_stepFailed = true;
    ++m_failedCommands;
}

// The failure is counted before the stop, because StopFile reads the count for its summary line.
// Returns whether a stop was asked for.
bool BatchInterpreter::Fail(const char* stopMessage)
{
    CommandFailed();
    return StopOnError(stopMessage);
}

// With the option off nothing happens here, and the run goes on with the next line.
bool BatchInterpreter::StopOnError(const char* message)
{
    if (!m_options.stopOnFirstError)
        return false;
    StopFile(message, kError);
    return true;
}

void BatchInterpreter::Pause(std::uint32_t ms)
{
    // Between two lines the run checks whether its page or the program has
    // gone; a close asked for during the pause comes to it there.
    const zyn::GuiWaitScope wait(QStringLiteral("the batch run's pause"));
    // The condition turns true once the run has finished or a cancel was asked for. The run can
    // therefore be over when this returns, and a caller with work left to do must look at
    // m_finished, as Write does.
    m_events.Sleep(ms, [this] { return m_finished || IProjectorHost::IsCancelRequested(); });
}

// The state decides what a call means. When idle it performs the whole run and returns its end
// reason. While running it only opens the file on top and returns at once, as the loop already
// under way will read the new lines. While paused it shows a box and returns the last end reason.
int BatchInterpreter::RunBatchFile(const CString& path)
{
    switch (m_state)
    {
    case kIdle:
        return StartRun(path);
    case kRunning:
        // A file chained on (a "c" line, or Run while a run goes on) while a
        // download holds the link.
        if (IProjectorHost::RefusedOnCurrentLink("Chained batch file " + Readable(path).str()))
        {
            // The files already open stay as they are. ChainCommand makes a failed line of the
            // kError.
            m_refused = true;
            return kError;
        }
        return Chain(path);
    default:
        ShowBox(CString::Formatted("***Error: No case for batch state %d", m_state));
        return m_endReason;
    }
}

// Everything that can refuse the run comes before m_state turns to kRunning, so an early return
// leaves the interpreter idle and ready for another start. From then on the loop goes on until
// StopFile sets m_finished.
int BatchInterpreter::StartRun(const CString& path)
{
    // Changes nothing; the caller gets the end reason of the run before.
    if (path.IsEmpty())
        return m_endReason;
    m_failedCommands = 0;
    m_refused = false;
    // Before the file, its log or the link's reset: a refused run leaves
    // no trace but the refusal.
    if (IProjectorHost::RefusedOnCurrentLink("Run of batch file " + Readable(path).str()))
    {
        m_refused = true;
        m_endReason = kError;
        return m_endReason;
    }
    m_file.CloseAll();
    if (!m_file.Open(path))
    {
        ShowBox(CString::Formatted("Error: Could not open batch file %s: %s", Readable(path).GetString(),
                                   m_file.OpenError().c_str()));
        // The run did not happen: a success of an earlier run must not stand.
        m_endReason = kError;
        return m_endReason;
    }
    if (m_options.logToFile)
    {
        // Built from the path m_file reports, so the batch file has to be open before its log.
        // Append mode keeps the records of earlier runs.
        const CString logName = LogFileName(m_file.GetFilePath());
        m_logName = logName;
        m_logFailed = false;
        m_logFailureReported = false;
        if (!m_log.Open(logName.str(), zyn::WholeRecordFile::Mode::Append))
        {
            ShowBox(CString::Formatted("Error: Could not open batch log file %s: %s", Readable(logName).GetString(),
                                       m_log.ErrorText().c_str()));
            // No run follows that would close the batch file, so it is closed here.
            m_file.CloseAll();
            m_endReason = kError;
            return m_endReason;
        }
    }
    if (m_options.logToWindow)
        if (tostream* channel = Channel())
            if (qv_streambuf* buffer = channel->GetFormattingBuffer())
                buffer->Clear();

    // A link that went away fails every later command the same way; its box
    // is shown once a run, while the run log keeps every failed line.
    const zyn::NoticeOnceScope notices;
    if (m_view)
        m_view->ShowOptions(m_options);
    m_finished = false;
    m_state = kRunning;
    // Taken before the first line is logged, so that a loss there counts too. StopFile compares it
    // with the count at the end of the run.
    m_logFileFailuresAtStart = LogFile::Failures();
    // The unstamped blank line sets this run apart from the earlier ones in the same log file.
    LogLine(" ", false);
    LogLine(CString("Batchfile Start: ") + Readable(path));
    if (I2C* transport = Transport())
        transport->Reset();
    if (m_view)
        m_view->SetStatus(Readable(m_file.GetFileName()));
    // Byte order and aliases last for one run. Chain does not reset them, so a chained file takes
    // them over and its changes stay in force in the calling file.
    m_byteSwap = false;
    m_aliases.clear();

    // One turn runs at most one line, lets pending events in, then looks for reasons to end.
    // ExecuteLine does nothing while paused, so the loop waits for an event there instead of
    // spinning. The checks test m_finished again and again because a handled event, or the check
    // before, may have ended the run.
    while (!m_finished)
    {
        // Set before every line, so a change of the option or of the transport during the run
        // counts from the next line on.
        SetTransportFlag(m_options.messageBoxOnError ? 1 : 0);
        ExecuteLine();
        if (m_state == kPaused && !m_finished)
            m_events.WaitForEvent();
        m_events.DispatchPending();
        if (!m_finished && m_logFailed)
        {
            ReportLogFailure();
            StopFile("Batchfile Interrupted", kError);
        }
        if (!m_finished && (m_events.QuitRequested() || m_detached))
            StopFile(InterruptedText(), kInterrupted);
        // Nobody presses Resume once the program ends on a signal, and the
        // end waits for a run the command line asked for: the run ends here.
        if (!m_finished && m_state == kPaused && !IProjectorHost::CancelReason().IsEmpty())
            StopFile(InterruptedText(), kInterrupted);
    }
    if (m_view)
        m_view->SetStatus("");
    return m_endReason;
}

// Opens a file on top of the current one. When it reaches its end, StopFile closes just that file
// and the calling file goes on after its chain line. Failures are logged without a box, and the
// files already open stay open.
int BatchInterpreter::Chain(const CString& path)
{
    // A file that chains itself would otherwise open files without end.
    if (m_file.GetDepth() >= kMaxChainDepth)
    {
        LogLine(CString::Formatted("***Error: Could not open batch file %s: more than %zu files chained",
                                   Readable(path).GetString(), kMaxChainDepth));
        m_endReason = kError;
        return m_endReason;
    }
    if (!m_file.Open(path))
    {
        LogLine(CString::Formatted("***Error: Could not open batch file %s: %s", Readable(path).GetString(),
                                   m_file.OpenError().c_str()));
        m_endReason = kError;
        return m_endReason;
    }
    LogLine(" ", false);
    LogLine(CString("Batchfile Start: ") + Readable(path));
    // Replaces an error left by an earlier chain line, so ChainCommand sees this one as opened.
    // The reason for the run as a whole is written later, by StopFile.
    m_endReason = kCompleted;
    if (m_view)
        m_view->SetStatus(Readable(m_file.GetFileName()));
    return m_endReason;
}

// Ends the top file when `reason` is kCompleted, else all the open files at once. The run is over
// when no file is left open; its reason can then still turn into kError through lost log lines or
// failed commands. Outside a run the call does nothing, so a late second stop has no effect.
void BatchInterpreter::StopFile(const CString& message, int reason)
{
    if (m_state != kRunning && m_state != kPaused)
        return;
    // The first stop asked for during a transaction is kept; further ones are dropped.
    if (m_onTheLink)
    {
        // The line's transaction is on the link, and its bytes may have
        // reached the board: the line is logged first, then the run ends.
        if (!m_stopAsked)
            m_stopAsked = StopAskedOnTheLink{message, reason};
        return;
    }
    // Asked first, during the line's transaction: that stop ends the run,
    // not what the line's outcome would have stopped it with.
    CString endLine = message;
    if (m_stopAsked)
    {
        endLine = m_stopAsked->message;
        reason = m_stopAsked->reason;
        // Used up here, or it would also end the next file or run.
        m_stopAsked.reset();
    }
    if (reason == kCompleted)
        m_file.CloseTop();
    else
        m_file.CloseAll();
    LogLine(endLine);
    // Asked after the closing: at the end of a chained file the calling file is still open, and
    // the totals below have to wait for the last one.
    const bool runEnds = !m_file.IsOpen();
    if (runEnds && (LogFile::Failures() != m_logFileFailuresAtStart || LogFile::IsOffAfterFailure()))
    {
        // The application's log file lost lines of this run, or took none
        // of them because it had failed before (it said so itself): the
        // run's record there is incomplete.
        LogLine(CString::Formatted("***Error: Could not write log file %s", LogFile::FailedPath().c_str()));
        reason = kError;
    }
    if (runEnds && m_failedCommands > 0)
    {
        // The run went on past its failures; it did not complete.
        LogLine(FailedCommandsText(m_failedCommands));
        // The summary is logged whatever the reason, but an interrupted run stays interrupted;
        // only a completed one becomes an error.
        if (reason == kCompleted)
            reason = kError;
    }
    LogLine(" ", false);
    if (!runEnds)
    {
        // The run goes on in the calling file, whether or not the page has
        // its window.
        if (m_view && m_view->HasWindow())
            m_view->SetStatus(Readable(m_file.GetFileName()));
        return;
    }
    if (m_view)
    {
        m_view->EnableStop(false);
        m_view->EnableResume(false);
        m_view->EnableRun(true);
    }
    // Both are needed: the idle state admits the next run, and m_finished lets the loop of this
    // one leave.
    m_state = kIdle;
    m_finished = true;
    // Back to the value that goes with message boxes on, whatever this run's option was.
    SetTransportFlag(1);
    // Closed after the last LogLine. A close that fails counts like a failed write.
    if (m_log.IsOpen() && !m_log.Close())
        m_logFailed = true;
    if (m_logFailed)
    {
        // Also the last lines of a run must reach the log; a run whose log
        // is incomplete did not complete.
        ReportLogFailure();
        reason = kError;
    }
    // Written last, since the checks above may still have changed the reason.
    m_endReason = reason;
}

// Back in kRunning, the loop in StartRun reads the line after the pause command. Outside a pause
// the state stays as it is, and just the button goes off.
void BatchInterpreter::Resume()
{
    if (m_state == kPaused)
        m_state = kRunning;
    if (m_view)
        m_view->EnableResume(false);
}

void BatchInterpreter::Stop()
{
    StopFile("Batchfile Interrupted", kInterrupted);
}

void BatchInterpreter::Interrupt(const CString& why)
{
    StopFile("Batchfile Interrupted: " + why, kInterrupted);
}

CString BatchInterpreter::InterruptedText()
{
    // A person's Cancel or Stop needs no reason; the program's end does.
    const CString why = IProjectorHost::CancelReason();
    return why.IsEmpty() ? CString("Batchfile Interrupted") : "Batchfile Interrupted: " + why;
}

// Handles one line of the top file and does nothing while paused. The cancel check comes before
// the read, so a cancelled run does not use up another line. Then come the alias, the command
// lookup, the check for a download and the handler, in this order.
void BatchInterpreter::ExecuteLine()
{
    if (m_state != kRunning)
        return;
    m_stepFailed = false;
    if (m_view)
        m_view->EnableRun(false);
    // The tool's cancel flag is the one stop request of projector control.
    if (IProjectorHost::IsCancelRequested())
    {
        StopFile(InterruptedText(), kInterrupted);
        return;
    }
    CString line;
    if (!m_file.ReadString(line))
    {
        // Only the top file ends here. If another one called it, the next step reads on there.
        StopFile("Batchfile end", kCompleted);
        return;
    }
    line.TrimLeft(" \t");
    if (line.IsEmpty() || line[0] == '#')
        return;

    auto wordEnd = [](const CString& text)
    {
        int end = 0;
        while (end < text.GetLength() && !IsBlank(text[end]))
            ++end;
        return end;
    };
    int end = wordEnd(line);
    CString word = Lower(line.Left(end));
    // Aliases come first, so one may take the name of a built-in command. After "alias rd read 40
    // 2", the line "rd 12A5" becomes "read 40 2 12A5", which is also how it is logged. The result
    // is not looked up again, so two aliases that name each other cannot loop.
    if (const auto alias = m_aliases.find(word); alias != m_aliases.end())
    {
        line = alias->second + " " + TrimBlanks(line.Mid(end));
        // An alias with no text leaves a blank in front. Trimmed, the next word becomes the
        // command.
        line.TrimLeft(" \t");
        end = wordEnd(line);
        word = Lower(line.Left(end));
    }

    const CommandRow* row = nullptr;
    for (const CommandRow& candidate : kCommands)
        if (word == candidate.name)
        {
            row = &candidate;
            break;
        }
    // An unknown word is logged and counted; the run goes on even with stopOnFirstError set.
    if (!row)
    {
        LogLine(CString::Formatted("***Error: Command \"%s\" not recognized", word.GetString()));
        CommandFailed();
        return;
    }
    // A new command that uses the transport must be added here, or its lines would go out between
    // the blocks of a download.
    const bool reachesLink = row->command == &BatchInterpreter::Write || row->command == &BatchInterpreter::Send ||
                             row->command == &BatchInterpreter::Read || row->command == &BatchInterpreter::SendRcv;
    // Each line that reaches the link asks too: the run lets other work in
    // between its lines, and a download holding the link by then must see
    // no write between its blocks.
    if (reachesLink && IProjectorHost::RefusedOnCurrentLink("Batch file line \"" + TrimBlanks(line).str() + "\""))
    {
        m_refused = true;
        CommandFailed();
        // Ends all the open files, whether or not stopOnFirstError is set.
        StopFile("***Stop: a download holds the link", kError);
        return;
    }
    // Searched for in the whole line, in capitals only, and in this order: "IGNORE ACK" has an
    // effect, "ACK IGNORE" has none.
    const int ignore = line.Find("IGNORE");
    const int ack = line.Find("ACK");
    if (ignore >= 0 && ack >= 0 && ignore < ack)
        if (I2C* transport = Transport())
            transport->SetIgnoreAck(1);
    (this->*row->command)(line, line.Mid(end));
    // A stop that came while the handler was on the link is carried out now that the line is
    // logged. If the handler stopped the run itself, StopFile has already used the request up.
    if (StopAsked())
        StopFile(m_stopAsked->message, m_stopAsked->reason);
}

// Marks the time during which StopFile must put a stop off. Each transfer has to go through here,
// or an event handled meanwhile could close the files and log the end of the run before the
// outcome of the line. The guard clears the mark on an exception too.
int BatchInterpreter::OnTheLink(const std::function<int()>& transaction)
{
    m_onTheLink = true;
    const auto done = qScopeGuard([this] { m_onTheLink = false; });
    return transaction();
}

// The callback for BatchTokens::Read. It counts the failure but does not end the line; the handler
// then goes by the number of values it got.
void BatchInterpreter::NullText()
{
    ShowBox("NULL string in batch file command");
    CommandFailed();
}

// Logged as it stands, with the blank that follows the command word.
void BatchInterpreter::Echo(const CString&, const CString& arguments)
{
    LogLine(arguments);
}

// Sends with one second try. With stopOnFirstError the first failure ends the run; otherwise the
// board is reset, the same transfer is made again, and the line fails only if that goes wrong too.
// `transfer` may thus be called twice and must not use up its data.
void BatchInterpreter::Transfer(const CString& line, const std::function<int(I2C&)>& transfer)
{
    I2C* transport = Transport();
    if (transport && OnTheLink([&] { return transfer(*transport); }) == 0)
    {
        LogLine(line);
        return;
    }
    LogLine("***Error sending I2C command: " + line);
    // A send that works after the reset is no failure of the command.
    if (m_options.stopOnFirstError)
    {
        Fail("***Stop due to error returned from I2C Send");
        return;
    }
    // Told to end meanwhile: nothing more goes to the board.
    if (StopAsked())
    {
        CommandFailed();
        return;
    }
    LogLine("***Resetting I2C board.");
    // Fetched again, as the transport may have changed or gone during the first try.
    transport = Transport();
    if (transport)
        OnTheLink(
            [transport]
            {
                transport->Reset();
                return 0;
            });
    if (StopAsked())
    {
        CommandFailed();
        return;
    }
    if (!transport || OnTheLink([&] { return transfer(*transport); }) != 0)
    {
        LogLine("***Error re-sending I2C command: " + line);
        CommandFailed();
    }
}

void BatchInterpreter::Write(const CString& line, const CString& arguments)
{
    // A text of n characters holds at most n values, so its length serves as the limit for a list
    // of any size.
    const BatchTokens::Result tokens = BatchTokens::Read(TrimBlanks(BeforeComment(arguments)),
                                                         static_cast<std::size_t>(arguments.GetLength()),
                                                         m_byteSwap, [this] { NullText(); });
    if (tokens.tooLong)
    {
        LogLine("***Error: A hexadecimal value has more than 8 digits: " + line);
        Fail("Stop due to incorrect parameters");
        return;
    }
    if (tokens.values.size() < 2)
    {
        LogLine("***Write command requires 2 parameters, device address and sub-address. Input line was " +
                line);
        Fail("Stop due to incorrect parameters");
        return;
    }
    // The device address and the data keep their low 8 bits, so 134 goes out as 0x34. The
    // sub-address is not cut to a byte.
    const auto address = static_cast<std::uint8_t>(tokens.values[0]);
    const auto subAddress = static_cast<int>(tokens.values[1]);
    std::vector<std::uint8_t> data;
    for (std::size_t i = 2; i < tokens.values.size(); ++i)
        data.push_back(static_cast<std::uint8_t>(tokens.values[i]));
    if (m_writeDelay != 0)
    {
        Pause(m_writeDelay);
        // The run may have been stopped during the wait; then nothing more may go to the board.
        if (m_finished)
            return;
    }
    // Address and sub-address alone are enough: the transfer then goes out with 0 data bytes.
    Transfer(line, [&](I2C& transport)
             { return transport.SendData(data.data(), address, subAddress, static_cast<int>(data.size())); });
}

void BatchInterpreter::Send(const CString& line, const CString& arguments)
{
    const char* end = nullptr;
    const std::optional<std::uint32_t> address = HexNumber(arguments, &end);
    const std::optional<std::uint32_t> subAddress = address ? HexNumber(CString(end)) : std::nullopt;
    if (!address || !subAddress)
    {
        LogLine("***Send command requires 2 parameters. Input line was " + line);
        CommandFailed();
        return;
    }
    if (*subAddress > 0xFF)
    {
        LogLine(CString::Formatted("***Sub-address must be between 0x%.2X and 0x%.2X", 0, 0xFF) + line);
        CommandFailed();
        return;
    }
    const int open = line.Find('"');
    if (open < 0)
    {
        ShowBox("No string found: " + line);
        CommandFailed();
        return;
    }
    // The text ends at the next quote or, if there is none, at the end of the line, so a missing
    // closing quote is accepted.
    CString raw = line.Mid(open + 1);
    if (const int close = raw.FindOneOf("\"\r\n"); close >= 0)
        raw = raw.Left(close);
    std::string text;
    // Only \r, \n and \f are turned into control characters. Other pairs stay two characters, so
    // \t sends a backslash and a t. A quote cannot be escaped, as the text was already cut at the
    // first one.
    for (int i = 0; i < raw.GetLength(); ++i)
    {
        const char ch = raw[i];
        if (ch == '\\' && i + 1 < raw.GetLength())
        {
            const char next = raw[i + 1];
            if (next == 'r' || next == 'n' || next == 'f')
            {
                text.push_back(next == 'r' ? '\r' : next == 'n' ? '\n' : '\f');
                ++i;
                continue;
            }
        }
        text.push_back(ch);
    }
    if (text.empty())
    {
        ShowBox("Empty string in line: " + line);
        CommandFailed();
        return;
    }
    const int offset = static_cast<int>(*subAddress);
    const int length = static_cast<int>(text.size());
    if (offset + length > kSendBufferSize)
    {
        LogLine(CString::Formatted(
                    "***Send text of %d characters at 0x%.2X does not fit the %d-byte buffer: ", length,
                    offset, kSendBufferSize) +
                line);
        Fail("Stop due to incorrect parameters");
        return;
    }
    // The text lies in the buffer at its sub-address. For sub-address 10 (hexadecimal) and the
    // text "AB\n", offset is 16 and length 3, so the bytes 41 42 0A fill places 16 to 18. The
    // check above keeps the copy inside the buffer.
    std::uint8_t buffer[kSendBufferSize] = {};
    std::memcpy(buffer + offset, text.data(), text.size());
    Transfer(line, [&](I2C& transport)
             { return transport.Send(buffer, static_cast<std::uint8_t>(*address), offset, length); });
}

// Takes the expected text in one of three forms: a bit pattern after an "m", a list of bytes, or
// one number made of all the bytes.
bool BatchInterpreter::Matches(const std::vector<std::uint8_t>& bytes, const CString& expected)
{
    // The pattern is read from its right end, where the last character is bit 0 of the last byte;
    // x stands for a bit of either value. For "m 1010 xxx1" and the last byte A5, mask is F1 and
    // value is A1, and A5 & F1 gives A1, a match. Bytes further left than the pattern reaches get
    // the mask 0 and match.
    if (const int m = expected.Find('m'); m >= 0)
    {
        std::string pattern = TrimBlanks(expected.Mid(m + 1)).str();
        // An "m" without a pattern matches nothing.
        if (pattern.empty())
            return false;
        for (std::size_t index = bytes.size(); index-- > 0;)
        {
            std::uint8_t mask = 0;
            std::uint8_t value = 0;
            std::string remaining = pattern;
            bool valid = true;
            for (int bit = 0; bit < 8 && !remaining.empty();)
            {
                const char ch = remaining.back();
                remaining.pop_back();
                if (IsBlank(ch))
                    continue;
                if (ch == '0' || ch == '1')
                {
                    mask = static_cast<std::uint8_t>(mask | (1u << bit));
                    if (ch == '1')
                        value = static_cast<std::uint8_t>(value | (1u << bit));
                }
                else if (ch != 'x')
                {
                    valid = false; // this byte counts as matching; its pattern stays
                    break;
                }
                ++bit;
            }
            if (!valid)
                continue;
            // What is left of the pattern belongs to the byte before this one.
            pattern = remaining;
            if ((bytes[index] & mask) != value)
                return false;
        }
        return true;
    }

    // Several blank-separated numbers (as a recorded read writes them) are
    // compared byte by byte; a single number is the bytes joined.
    std::vector<CString> tokens;
    const std::string& text = expected.str();
    for (std::size_t pos = 0; pos < text.size();)
    {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && !IsBlank(text[end]))
            ++end;
        if (end > pos)
            tokens.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    if (tokens.size() > 1)
    {
        if (tokens.size() != bytes.size())
            return false;
        for (std::size_t i = 0; i < tokens.size(); ++i)
        {
            const char* end = nullptr;
            const std::uint32_t value = zyn::StrToUL(tokens[i].GetString(), &end, 16);
            // A token must be a number to its last character and equal the byte in full: "12g" and
            // "1A5" both fail.
            if (*end != '\0' || end == tokens[i].GetString() || value != bytes[i])
                return false;
        }
        return true;
    }
    // The joined number has room for four bytes; longer reads need the list or the pattern.
    if (bytes.size() > 4)
        return false;
    // The first byte becomes the highest: 12 A5 is joined to 0x12A5 and matches the text "12A5".
    std::uint32_t joined = 0;
    for (std::uint8_t byte : bytes)
        joined = (joined << 8) | byte;
    return joined == zyn::StrToUL(expected.GetString(), nullptr, 16);
}

// Takes an address, a byte count and, optionally, the expected data, which is whatever text
// follows the two numbers. Without it the bytes are only logged.
void BatchInterpreter::Read(const CString& line, const CString& arguments)
{
    const BatchTokens::Result tokens =
        BatchTokens::Read(TrimBlanks(BeforeComment(arguments)), 2, m_byteSwap, [this] { NullText(); });
    if (tokens.values.size() != 2)
    {
        LogLine("***Read command requires 2 parameters, address, and number of bytes. Input line was " +
                line);
        Fail("Stop due to incorrect parameters");
        return;
    }
    const auto address = static_cast<std::uint8_t>(tokens.values[0]);
    const std::uint32_t count = tokens.values[1];
    // Checked before the buffer takes its size from the count.
    if (count > kMaxReadCount)
    {
        LogLine(CString::Formatted("***Read count must be between 0x%.2X and 0x%.4X: ", 0, kMaxReadCount) +
                line);
        Fail("Stop due to incorrect parameters");
        return;
    }
    const CString expected = TrimBlanks(tokens.rest);
    // At this address two more bytes are read than asked for. They come first, are reported as the
    // status, high byte first, and are left out of the comparison. With a count of 2, the bytes 00
    // 01 12 A5 give status 0x0001 and the data 12 A5.
    const bool statusWord = address == 0x34;
    std::vector<std::uint8_t> buffer(count + (statusWord ? 2 : 0), 0);
    I2C* transport = Transport();
    // On I2C the lowest bit of the address byte marks a read, so 40 is read through 41.
    const std::uint8_t readAddress = statusWord ? 0x35 : static_cast<std::uint8_t>(address | 1);
    const int size = static_cast<int>(buffer.size());
    const int status =
        transport ? OnTheLink([&] { return transport->ReadStr(readAddress, buffer.data(), size); }) : kBadStatus;
    if (status != 0)
    {
        LogLine("***Error reading data:  " + line);
        Fail("Stop due to error reading data");
        return;
    }
    CString report;
    std::vector<std::uint8_t> data;
    if (statusWord)
    {
        report.Format("Status = 0x%.4X ", (buffer[0] << 8) | buffer[1]);
        data.assign(buffer.begin() + 2, buffer.end());
        if (count > 0)
            report += DataReport(data.data(), data.size());
    }
    else
    {
        data = buffer;
        report = count == 0 ? CString("No data requested") : DataReport(data.data(), data.size());
    }
    if (expected.IsEmpty())
    {
        LogLine(line);
        LogLine(report);
        return;
    }
    // Compared before anything is logged, so the verdict stands on the line of the data. Fail
    // comes after both log lines, or the end of the run would be logged ahead of them.
    const bool valid = Matches(data, expected);
    report += valid ? "    Data validated" : "    *** Bad Data ***";
    LogLine(line);
    LogLine(report);
    if (!valid)
        Fail("Stop due to validation error");
}

void BatchInterpreter::Delay(const CString& line, const CString& arguments)
{
    // Hexadecimal, unlike the number of WriteDelay: "d 10" waits 16 ms. Without a number the wait
    // is 10 ms.
    const std::optional<std::uint32_t> ms = HexNumber(TrimBlanks(arguments));
    if (!ms)
    {
        LogLine(line + " (default delay value of 10ms used)");
        Pause(10);
        return;
    }
    if (*ms < 1 || *ms > 0x7FFF)
    {
        LogLine(CString::Formatted("***Error: Delay value must be between 0x%.2X and 0x%.2X ", 0, 0x7FFF) +
                line);
        CommandFailed();
        return;
    }
    // Logged before the wait, so the log shows what the run is busy with.
    LogLine(line);
    Pause(*ms);
}

// The run is under way here, so RunBatchFile only opens the file; its lines follow in the next
// steps, after this handler has returned. The whole rest of the line is the path, so no comment
// can follow it.
void BatchInterpreter::ChainCommand(const CString&, const CString& arguments)
{
    const CString path = TrimBlanks(arguments);
    if (path.IsEmpty())
        return;
    if (RunBatchFile(path) == kError)
        Fail("Stop due to error returned from Chain command");
}

// Does not wait itself: it sets the state, and the loop in StartRun waits until Resume or a stop.
// An answer to the message goes into the log.
void BatchInterpreter::PauseCommand(const CString&, const CString& arguments)
{
    const CString text = TrimBlanks(arguments);
    if (m_view && !m_view->CanPause())
    {
        // Nobody can press Resume in a silent batch run: waiting would never
        // end, with or without a message.
        LogLine(text.IsEmpty() ? CString("***Pause skipped in a silent batch run")
                               : "***Pause skipped in a silent batch run: " + text);
        return;
    }
    if (m_view)
    {
        m_view->EnableStop(true);
        m_view->EnableResume(true);
        m_view->FocusResume();
    }
    if (!text.IsEmpty() && m_view)
    {
        const CString response = m_view->AskPause(text);
        if (!response.IsEmpty())
            LogLine("RESPONSE: " + response);
    }
    m_state = kPaused;
}

// Takes address, sub-address, number of parameter bytes, those bytes, number of bytes to read and,
// optionally, the expected bytes. In "sr 40 15 2 0A 0B 4" the bytes 0A 0B go to sub-address 15 of
// 40 and 4 bytes are read back. Each BatchTokens::Read goes on where the one before stopped.
void BatchInterpreter::SendRcv(const CString& line, const CString& arguments)
{
    auto nullText = [this] { NullText(); };
    const BatchTokens::Result head =
        BatchTokens::Read(TrimBlanks(BeforeComment(arguments)), 3, m_byteSwap, nullText);
    const auto missingParameters = [&]
    {
        LogLine("***SendRcv command requires: device address, subaddress, #param bytes, param bytes, #read "
                "bytes, "
                "compare bytes.  Input line was " +
                line);
        Fail("Stop due to incorrect parameters");
    };
    if (head.values.size() < 3)
    {
        missingParameters();
        return;
    }
    const auto address = static_cast<std::uint8_t>(head.values[0]);
    const auto subAddress = static_cast<int>(head.values[1]);
    const BatchTokens::Result params = BatchTokens::Read(head.rest, head.values[2], m_byteSwap, nullText);
    // Too few parameter bytes show up here: in "sr 40 15 3 0A 0B 4" the 4 is taken as the third
    // parameter, and no count is left.
    const BatchTokens::Result readCount = BatchTokens::Read(params.rest, 1, m_byteSwap, nullText);
    if (readCount.values.empty())
    {
        // Nothing is sent without the count of bytes to read: the line failed.
        missingParameters();
        return;
    }
    const std::uint32_t count = readCount.values[0];
    if (count > kMaxReadCount)
    {
        LogLine(CString::Formatted("***Read count must be between 0x%.2X and 0x%.4X: ", 0, kMaxReadCount) +
                line);
        Fail("Stop due to incorrect parameters");
        return;
    }
    std::vector<std::uint8_t> parameters;
    for (std::uint32_t value : params.values)
        parameters.push_back(static_cast<std::uint8_t>(value));
    std::vector<std::uint8_t> buffer(count, 0);
    I2C* transport = Transport();
    const int status = transport ? OnTheLink(
                                       [&]
                                       {
                                           return transport->SendRead(address, subAddress, parameters.data(),
                                                                      static_cast<int>(parameters.size()),
                                                                      buffer.data(), static_cast<int>(count));
                                       })
                                 : kBadStatus;
    // There is no reset and second try as in Transfer; one failed exchange fails the line.
    if (status != 0)
    {
        LogLine("***Error reading data:  " + line);
        Fail("Stop due to error reading data");
        return;
    }
    CString report = count > 0 ? DataReport(buffer.data(), buffer.size()) : CString();
    bool valid = true;
    const CString expectedText = TrimBlanks(readCount.rest);
    if (!expectedText.IsEmpty())
    {
        // The limit of `count` keeps the index inside `buffer`. Fewer expected bytes than were
        // read are allowed; the remaining ones are then not compared.
        const BatchTokens::Result expected = BatchTokens::Read(expectedText, count, m_byteSwap, nullText);
        for (std::size_t i = 0; i < expected.values.size(); ++i)
            if (buffer[i] != (expected.values[i] & 0xFF))
            {
                report.AppendFormat("    *** Data mismatch at byte %d (was: %#x, should be: %#x) ***",
                                    static_cast<int>(i), buffer[i], expected.values[i] & 0xFF);
                valid = false;
                // Only the first byte that differs is reported.
                break;
            }
        if (valid)
            report += "    Data validated";
    }
    LogLine(line);
    if (!report.IsEmpty())
        LogLine(report);
    if (!valid)
        Fail("Stop due to validation error");
}

// Jumps within the current file only, and only to its start or end. No command makes the jump
// depend on anything, so "goto begin" repeats the file until something stops the run.
void BatchInterpreter::Goto(const CString&, const CString& arguments)
{
    const CString target = TrimBlanks(arguments);
    if (target.IsEmpty())
    {
        LogLine("***Goto command missing destination: BEGIN/END");
        Fail("Stop due to error in goto command");
        return;
    }
    for (const char* name : {"begin", "top", "start"})
        if (target.CompareNoCase(name) == 0)
        {
            m_file.Rewind();
            return;
        }
    for (const char* name : {"end", "bottom", "finish"})
        if (target.CompareNoCase(name) == 0)
        {
            // The next step finds no more lines and ends the file as completed, so a calling file
            // goes on.
            m_file.SeekEnd();
            return;
        }
    LogLine("***Goto command incorrect destination: should be BEGIN/END");
    Fail("Stop due to error in goto command");
}

// Changes how the numbers of the following lines are read, in chained files too. An unknown word
// leaves the setting as it was.
void BatchInterpreter::ByteSwap(const CString&, const CString& arguments)
{
    const CString value = TrimBlanks(arguments);
    if (value.IsEmpty())
    {
        LogLine("*** Byteswap command missing parameter: should be on/off");
        Fail("Stop due to error in byteswap command");
        return;
    }
    for (const char* name : {"on", "yes", "true"})
        if (value.CompareNoCase(name) == 0)
        {
            m_byteSwap = true;
            return;
        }
    for (const char* name : {"off", "no", "false"})
        if (value.CompareNoCase(name) == 0)
        {
            m_byteSwap = false;
            return;
        }
    LogLine("***Byteswap command incorrect parameter: should be on/off");
    Fail("Stop due to error in byteswap command");
}

void BatchInterpreter::Alias(const CString&, const CString& arguments)
{
    const CString text = TrimBlanks(BeforeComment(TrimBlanks(arguments)));
    int end = 0;
    while (end < text.GetLength() && !IsBlank(text[end]))
        ++end;
    // In lower case, because ExecuteLine looks up the lower-cased word.
    const CString name = Lower(text.Left(end));
    if (name.IsEmpty())
        return;
    // A second alias of the same name replaces the first.
    m_aliases[name] = TrimBlanks(text.Mid(end));
}

// Sets the wait that Write makes before each of its transfers; Send and SendRcv do not use it. The
// number is decimal, and 0 turns the wait off.
void BatchInterpreter::WriteDelay(const CString& line, const CString& arguments)
{
    const CString text = TrimBlanks(arguments);
    const zyn::ParsedInteger parsed = zyn::ParseUnsigned(text.GetString(), 10);
    if (text.IsEmpty() || parsed.end == text.GetString())
    {
        LogLine("***Error: WriteDelay missing parameter: " + line);
        Fail("Stop due to error in WriteDelay command");
        return;
    }
    // Overflow is tested by itself, as the bits alone do not tell that a number was too large.
    if (parsed.overflow || parsed.bits > 32767)
    {
        LogLine(CString::Formatted("***Error: WriteDelay value must be between %u and %u: ", 0u, 32767u) +
                line);
        Fail("Stop due to error in WriteDelay command");
        return;
    }
    m_writeDelay = parsed.bits;
}

// The names are found anywhere in the arguments, in capitals or not. If a line has both, the first
// file wins, as it is looked for first.
void BatchInterpreter::OptionsCommand(const CString& line, const CString& arguments)
{
    const CString text = Lower(arguments);
    for (const char* name :
         {"chain-relative-to-first-file", "chain_relative_to_first_file", "chainrelativetofirstfile"})
        if (text.Find(name) >= 0)
        {
            m_file.SetChainMode(CBatchFile::kRelativeToFirst);
            return;
        }
    for (const char* name :
         {"chain-relative-to-current-file", "chain_relative_to_current_file", "chainrelativetocurrentfile"})
        if (text.Find(name) >= 0)
        {
            m_file.SetChainMode(CBatchFile::kRelativeToCurrent);
            return;
        }
    LogLine("***Error: Options missing or unrecognized parameter: " + line);
    Fail("Stop due to error in Options command");
}
