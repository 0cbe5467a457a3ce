#pragma once

// Pieces the serial-line benchmarks share: settings that point COM3 at the
// simulator's pseudo-terminal, and a clock whose sleeps give the device its
// turn.
#include "links/serial/SerialPortPath.h"
#include "platform/Clock.h"
#include "platform/settings/Profile.h"
#include "sim/PtyPeer.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace zyn::bench
{
// Settings in a temporary file named after the benchmark, pointing COM3 at
// the simulator's line.
class BenchSettings
{
public:
    BenchSettings(const std::string& benchmark, const std::string& line)
        : m_file(std::filesystem::temp_directory_path() /
                 ("zyn-" + benchmark + "-bench-" + std::to_string(::getpid()) + ".ini"))
    {
        m_previous = zyn::ReplaceProfile(std::make_unique<zyn::Profile>(m_file));
        zyn::GetProfile().WriteProfileString(zyn::kSerialPortsSection, "COM3", line.c_str());
        zyn::GetProfile().WriteProfileInt("Serial", "Port", 3);
    }
    ~BenchSettings()
    {
        zyn::ReplaceProfile(std::move(m_previous));
        std::error_code ec;
        std::filesystem::remove(m_file, ec);
    }
    BenchSettings(const BenchSettings&) = delete;
    BenchSettings& operator=(const BenchSettings&) = delete;

private:
    std::filesystem::path m_file;
    std::unique_ptr<zyn::Profile> m_previous;
};

// Real time, but a sleep (the bridge's poll sleeps) is the device's turn: the
// cost of framing, the terminal and the device model, not of waiting.
class TurnClock final : public zyn::Clock
{
public:
    explicit TurnClock(zyn::sim::PtyPeer& peer) : m_peer(peer), m_override(*this) {}
    std::uint32_t GetTickCount() override { return m_real.GetTickCount(); }
    void Sleep(std::uint32_t) override { m_peer.Pump(); }

private:
    zyn::sim::PtyPeer& m_peer;
    zyn::SteadyClock m_real;
    zyn::ClockOverride m_override;
};
} // namespace zyn::bench
