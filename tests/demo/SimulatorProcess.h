#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zyn::test
{
// The zynsim program started as its own process, as ./run starts it: its
// output (every bus transaction, --traffic) goes to a file in `folder`, the
// terminal's path is read from the file it names. Ended with SIGTERM when
// the object goes, if it has not ended by itself, and in any case when the
// test program ends (--while-pid).
class SimulatorProcess
{
public:
    SimulatorProcess(const std::filesystem::path& folder, std::vector<std::string> options);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Empty when the simulator did not name its terminal in time.
    const std::string& Pty() const { return m_pty; }
    // What it printed so far.
    std::string Output() const;
    // Its lines from "W " or "R ", in order.
    std::vector<std::string> Traffic() const;

    // The exit status once it has ended within `limit`; null if still running.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);
    bool Signal(int signal) const;
    // The file it named as its terminal's (removed when it ends).
    std::filesystem::path PtyFile() const { return m_ptyFile; }

private:
    std::filesystem::path m_output;
    std::filesystem::path m_ptyFile;
    std::string m_pty;
    pid_t m_pid = -1;
    std::optional<int> m_exit;
};
} // namespace zyn::test
