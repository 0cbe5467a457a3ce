#include "app/shell/end/CrashGuard.h"

#include "log/core/LogFile.h"
#include "platform/MessageBoxService.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>

#include <unistd.h>

namespace crash
{
namespace
{
// The box styles beyond the message-box service's own set.
constexpr unsigned int kTaskModal = 0x2000;
constexpr const char* kCaption = "ZYN Quillane (TM)";

void WriteNote(const char* text)
{
    // Only async-signal-safe calls from here on. The note goes to the log
    // file too, where the lines before the crash are.
    const std::size_t length = std::strlen(text);
    ssize_t ignored = write(STDERR_FILENO, text, length);
    const int logFile = LogFile::CrashNoteDescriptor();
    if (logFile >= 0)
        ignored = write(logFile, text, length);
    (void)ignored;
}

// A write to a pipe or socket whose reader has gone (`| tee log` and Ctrl+C
// ends tee first) raises SIGPIPE, which would end the program where it
// stands: nothing saved, and not the end its parent asked for. Caught by this
// handler, which does nothing, the write fails with EPIPE instead, as a write
// to a full disk fails. A handler rather than SIG_IGN: a program the suite
// starts gets the default action back at exec, as a shell gives it.
extern "C" void OnBrokenPipe(int)
{
}

extern "C" void OnCrashSignal(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        WriteNote("zynplen: invalid memory access; the program ends (exit code 86)\n");
        break;
    case SIGBUS:
        WriteNote("zynplen: bus error; the program ends (exit code 86)\n");
        break;
    case SIGILL:
        WriteNote("zynplen: illegal instruction; the program ends (exit code 86)\n");
        break;
    case SIGFPE:
        WriteNote("zynplen: arithmetic fault; the program ends (exit code 86)\n");
        break;
    default:
        WriteNote("zynplen: fatal signal; the program ends (exit code 86)\n");
        break;
    }
    _exit(kExitCode);
}

void OnTerminate()
{
    WriteNote("zynplen: unhandled exception; the program ends (exit code 86)\n");
    _exit(kExitCode);
}
} // namespace

void InstallHandlers()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       struct sigaction action = {};
                       action.sa_handler = OnCrashSignal;
                       sigemptyset(&action.sa_mask);
                       // A fault inside the handler ends the process with the default action.
                       action.sa_flags = SA_RESETHAND | SA_NODEFER;
                       for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
                           sigaction(signal, &action, nullptr);
                       // A write past the file-size limit (ulimit -f) would
                       // end the process without a word; ignored, the write
                       // fails (EFBIG) and is reported as a full disk is.
                       struct sigaction ignore = {};
                       ignore.sa_handler = SIG_IGN;
                       sigemptyset(&ignore.sa_mask);
                       sigaction(SIGXFSZ, &ignore, nullptr);
                       struct sigaction brokenPipe = {};
                       brokenPipe.sa_handler = OnBrokenPipe;
                       sigemptyset(&brokenPipe.sa_mask);
                       brokenPipe.sa_flags = SA_RESTART;
                       sigaction(SIGPIPE, &brokenPipe, nullptr);
                       std::set_terminate(OnTerminate);
                   });
}

int ShowSeriousErrorBox()
{
    const int answer = zyn::MessageBox(
        "A serious error has occurred.\n\nYou should save important data and exit ZYN Quillane as soon as "
        "possible.\n"
        "We are sorry for the inconvenience.\n\nPress Retry to continue or Cancel to exit ZYN Quillane",
        kTaskModal | zyn::MB_ICONERROR | zyn::MB_RETRYCANCEL, kCaption);
    return answer == zyn::IDRETRY ? zyn::IDRETRY : zyn::IDCANCEL;
}

void ShowInitializationErrorBox()
{
    zyn::MessageBox("Error occurred during initialization, ZYN Quillane cannot continue and must close",
                    kTaskModal | zyn::MB_ICONERROR, kCaption);
}
} // namespace crash
