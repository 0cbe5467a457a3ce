/*
 * Runs the simulator as a child process whose output goes to a file, waits until it has named its
 * terminal, and ends it with the object. The constructor polls the terminal's file and the child
 * in turn, so a child that dies early ends the wait with an empty path. WaitForExit alone reaps
 * the child; the status it keeps in m_exit stops later calls from signalling or waiting on a pid
 * the system may have given to another process.
 */
#include "SimulatorProcess.h"

#include "support/EventWait.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zyn::test
{
SimulatorProcess::SimulatorProcess(const std::filesystem::path& folder, std::vector<std::string> options)
    : m_output(folder / "zynsim.out"), m_ptyFile(folder / "zynsim.pty")
{
    std::filesystem::remove(m_ptyFile); // a file left by an earlier run
    // It ends with the test program too, should that end without a word;
    // an option given later names another process instead.
    std::vector<std::string> arguments{ZYNSIM_PATH, "--pty-file", m_ptyFile.string(), "--traffic",
                                       "--while-pid", std::to_string(::getpid())};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of `arguments`, which must not change or go before the
    // spawn.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // After the open, so both streams share one file offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        // A failed spawn leaves the pid unspecified; -1 turns the other methods' signals and waits
        // into no-ops.
        m_pid = -1;
        return;
    }
    // Start-up takes a moment, longer under the sanitizers.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOtherProgramWaitMs);
    while (std::chrono::steady_clock::now() < limit && !WaitForExit(std::chrono::milliseconds(0)))
    {
        std::ifstream in(m_ptyFile);
        if (std::getline(in, m_pty) && !m_pty.empty())
            return;
        m_pty.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SimulatorProcess::~SimulatorProcess()
{
    if (m_pid <= 0 || m_exit)
        return;
    ::kill(m_pid, SIGTERM);
    if (!WaitForExit(std::chrono::milliseconds(zyn::test::kOtherProgramWaitMs)))
    {
        ::kill(m_pid, SIGKILL);
        // A child stopped with SIGSTOP does not act on SIGTERM until continued; SIGKILL ends it
        // even so, and this wait reaps it.
        WaitForExit(std::chrono::milliseconds(zyn::test::kOtherProgramWaitMs));
    }
}

std::string SimulatorProcess::Output() const
{
    std::ifstream in(m_output);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> SimulatorProcess::Traffic() const
{
    std::vector<std::string> lines;
    std::istringstream in(Output());
    for (std::string line; std::getline(in, line);)
        if (line.rfind("W ", 0) == 0 || line.rfind("R ", 0) == 0)
            lines.push_back(line);
    return lines;
}

std::optional<int> SimulatorProcess::WaitForExit(std::chrono::milliseconds limit)
{
    if (m_exit || m_pid <= 0)
        return m_exit;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            // A death by signal is told as a shell does: SIGKILL (9) gives 137.
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exit;
        }
        // Checked after waitpid, so a limit of 0 still looks once.
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool SimulatorProcess::Signal(int signal) const
{
    return m_pid > 0 && !m_exit && ::kill(m_pid, signal) == 0;
}
} // namespace zyn::test
