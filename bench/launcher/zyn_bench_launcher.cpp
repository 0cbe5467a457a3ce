// Runs a program and tells how long it ran and its peak memory, as a
// benchmark cannot tell them of a program it starts itself:
//
//   zyn_bench_launcher <program> [arguments...]
//
// Linux keeps a process's peak resident memory across exec, and a process
// starts with the peak of the one it was forked from: a program started by a
// benchmark that holds large files in memory would report the benchmark's
// peak as its own. This launcher is small, and the program is forked from it,
// so the peak it reports is the program's (as /usr/bin/time reports it).
//
// It writes "<milliseconds> <peak kilobytes>\n" to descriptor 3, which the
// program does not inherit, and exits with the program's exit status (128
// and the signal's number when a signal ended it; 127 when it could not be
// started).

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kReport = 3;

double NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || ::fcntl(kReport, F_SETFD, FD_CLOEXEC) != 0)
    {
        std::fprintf(stderr, "usage: %s <program> [arguments...], with descriptor 3 open for the report\n",
                     argv[0]);
        return 2;
    }
    const double began = NowMs();
    const pid_t pid = ::fork();
    if (pid < 0)
        return 127;
    if (pid == 0)
    {
        ::execv(argv[1], argv + 1);
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t ended = -1;
    do
        ended = ::wait4(pid, &status, 0, &usage);
    while (ended < 0 && errno == EINTR);
    if (ended != pid)
        return 127;
    const double ms = NowMs() - began;
    char report[64];
    const int length = std::snprintf(report, sizeof report, "%.3f %ld\n", ms, usage.ru_maxrss);
    if (length <= 0 || ::write(kReport, report, static_cast<std::size_t>(length)) != length)
        return 127;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
