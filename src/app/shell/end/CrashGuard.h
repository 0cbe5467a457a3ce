#pragma once

// What happens when the process itself breaks.
//
// A crash signal (invalid memory access, bus error, illegal instruction,
// arithmetic fault) and std::terminate end the process at once with exit code
// 86, after one line on stderr: continuing after such a fault would run on
// corrupted state. C++ exceptions that reach the event loop are a different
// matter: they get the serious-error box (Retry continues, Cancel exits 86).
// A write past the file-size limit is no crash: its signal is ignored, so the
// write fails and its writer reports it as it reports a full disk. Nor is a
// write to a pipe whose reader has gone: it fails with EPIPE, and the program
// goes on to the end it was on (a signal's close, its saves).
namespace crash
{
inline constexpr int kExitCode = 86;

// Installs the signal handlers and the terminate handler, ignores SIGXFSZ
// and catches SIGPIPE with a handler that does nothing (once per process).
void InstallHandlers();

// The serious-error box through the message-box service; answers IDRETRY or
// IDCANCEL.
int ShowSeriousErrorBox();
// The box shown when Retry was chosen during start-up.
void ShowInitializationErrorBox();
} // namespace crash
