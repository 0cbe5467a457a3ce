#pragma once

// The flash programmer's test bench: a recording progress sink, a simulated
// part with small boot sectors and its table file, temporary settings, images
// and a virtual clock.
#include "flash/programming/FlashProgrammer.h"
#include "links/core/I2C.h"

#include "sim/FlashSim.h"
#include "support/FakeClock.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace flashtest
{
using zyn::sim::FlashSim;
using zyn::test::FakeClock;
using zyn::test::ScriptedMessageBox;
using zyn::test::TempDir;
using zyn::test::TempProfile;

// Remembers what the view would show.
class RecordingSink final : public FlashProgressSink
{
public:
    void SetStatus(const CString& text) override
    {
        status = text.str();
        statuses.push_back(status);
        if (onStatus)
            onStatus(status);
    }
    void SetSecondStatus(const CString& text) override
    {
        second = text.str();
        seconds.push_back(second);
    }
    void SetProgressRange(int, int high) override { rangeHigh = high; }
    void SetProgressPos(int pos) override { this->pos = pos; }
    void EnableControls(bool enable) override { enabled = enable; }
    void Pump() override { ++pumps; }
    void Log(const CString& line, LogStyle style) override
    {
        log.push_back(line.str());
        if (style == LogStyle::Warning)
            warnings.push_back(line.str());
    }
    void SetReturnedChecksum(const CString& text) override { returned = text.str(); }
    void SetExpectedChecksum(const CString& text) override { expected = text.str(); }
    void SetRegion(std::uint32_t start, std::uint32_t length) override
    {
        regionStart = start;
        regionLength = length;
    }
    void RangeMoved(std::uint32_t start, std::uint32_t end) override { moves.push_back({start, end}); }
    void FocusBootLoaderSize() override { ++focusRequests; }
    void LogSectorDiff(const std::uint8_t* data, std::size_t count, const std::uint8_t* cached) override
    {
        diffs.push_back({std::vector<std::uint8_t>(data, data + count), std::vector<std::uint8_t>(cached, cached + count)});
    }

    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    std::string status, second, returned, expected;
    std::vector<std::string> statuses, seconds, log, warnings;
    std::uint32_t regionStart = 0, regionLength = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;
    int focusRequests = 0;
    std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> diffs;
    int rangeHigh = 0;
    int pos = 0;
    bool enabled = true;
    int pumps = 0;
    std::function<void(const std::string&)> onStatus;
};

// 256 KB part with small boot sectors, as in the table file the tests write.
inline const std::vector<std::uint32_t> kSectors{0, 0x4000, 0x6000, 0x8000, 0x10000, 0x20000, 0x30000};
inline const char* kTable = "// parts of the simulated boards\n"
                     "\"Sim\", 0x0001, \"Sim256A\", 0x22BA, 2, 3, 0x40000, 7, 0, 0x4000, 0x6000, 0x8000, 0x10000, "
                     "0x20000, 0x30000\n"
                     "\"Sim\", 0x0001, \"Sim256Low\", 0x225B, 2, 3, 0x40000, 7, 0, 0x4000, 0x6000, 0x8000, 0x10000, "
                     "0x20000, 0x30000\n";
inline const char* kLongTable = "Version, 2\n"
                         "\"Sim\", 0x0001, 0x1122334455667788, \"SimLong\", 0x22BA, 0x8877665544332211, 2, 3, 0x40000, 7, "
                         "0, 0x4000, 0x6000, 0x8000, 0x10000, 0x20000, 0x30000\n";

inline FlashSim::Config SimConfig()
{
    FlashSim::Config c;
    c.flashSize = 0x40000;
    c.sectorStarts = kSectors;
    c.expectedAlgorithm = 3;
    return c;
}

class FlashProgrammerTest : public testing::Test
{
protected:
    FlashProgrammerTest() { WriteTable(kTable); }

    void WriteTable(const std::string& text)
    {
        std::ofstream(library / "FlashDeviceParameters.txt", std::ios::binary) << text;
    }

    // An image of `size` bytes with a pattern that differs from byte to byte.
    std::vector<std::uint8_t> WriteImage(std::size_t size, unsigned seed = 7)
    {
        std::vector<std::uint8_t> image(size);
        std::uint32_t x = seed;
        for (auto& b : image)
        {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 16);
        }
        std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                          static_cast<std::streamsize>(image.size()));
        return image;
    }

    FlashDownloadOptions Options(int mode = FlashDownloadOptions::Complete)
    {
        FlashDownloadOptions o;
        o.imagePath = imagePath.string().c_str();
        o.mode = mode;
        o.skipBootLoader = true;
        o.bootLoaderSize = bootSize;
        o.libraryPath = (library.path().string() + "/").c_str();
        o.fromCommandLine = true;
        return o;
    }

    FlashProgrammer Programmer(FlashSim& sim)
    {
        FlashProgrammer p(sim, sink, settings.profile());
        p.Table().SetProgramFolder((programDir.path().string() + "/").c_str());
        return p;
    }

    std::uint32_t bootSize = 0x4000;
    FakeClock clock{1000};
    TempProfile settings;
    TempDir library;
    TempDir programDir;
    TempDir images;
    std::filesystem::path imagePath = images / "image.img";
    RecordingSink sink;
};

// Consecutive equal entries (busy polls, data blocks) as one.
inline std::vector<std::string> Condensed(const std::vector<std::string>& trace)
{
    std::vector<std::string> out;
    for (const std::string& e : trace)
        if (out.empty() || out.back() != e)
            out.push_back(e);
    return out;
}

// A link the shell makes through the driver table, reaching a simulator the
// test keeps (the tool replaces its link when the settings change; the
// device stays). `hook` runs before every write with its register.
class SimLink final : public I2C
{
public:
    SimLink(FlashSim& sim, const std::function<void(int reg)>* hook = nullptr) : m_sim(sim), m_hook(hook) {}

    int Reset() override { return m_sim.Reset(); }
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override
    {
        Before(subaddr);
        return m_sim.Send(image, addr, subaddr, len);
    }
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override
    {
        Before(subaddr);
        return m_sim.SendData(data, addr, subaddr, len);
    }
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override
    {
        Before(subaddr);
        return m_sim.SendDataDownload(data, addr, subaddr, len);
    }
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override
    {
        Before(subaddr);
        return m_sim.SendByteToAddr(addr, subaddr, value);
    }
    int ReadByte(std::uint8_t addr) override { return m_sim.ReadByte(addr); }
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override { return m_sim.ReadStr(addr, buf, len); }
    std::uint8_t TypeID() override { return m_sim.TypeID(); }
    CString GetDescription() override { return m_sim.GetDescription(); }
    bool CanSetI2CSpeed() override { return m_sim.CanSetI2CSpeed(); }
    void SetI2CSpeed(int kHz) override { m_sim.SetI2CSpeed(kHz); }
    int GetI2CSpeed() override { return m_sim.GetI2CSpeed(); }
    void SetWriteResponseInDriver(bool on) override { m_sim.SetWriteResponseInDriver(on); }
    bool GetWriteResponseInDriver() override { return m_sim.GetWriteResponseInDriver(); }
    int GetDriverType() override { return m_sim.GetDriverType(); }
    int GetMaxMsgSize() override { return m_sim.GetMaxMsgSize(); }

private:
    void Before(int reg)
    {
        m_sim.SetFlag(GetFlag());
        if (m_hook && *m_hook)
            (*m_hook)(reg);
    }

    FlashSim& m_sim;
    const std::function<void(int)>* m_hook;
};
} // namespace flashtest
