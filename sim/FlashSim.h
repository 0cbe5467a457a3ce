#pragma once

#include "links/core/I2C.h"
#include "sim/ProjectorModel.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zyn::sim
{
// A display controller with its flash behind the I2C interface (or a
// frame front end, as a bus device), at 0x34
// (write) / 0x35 (read), on the process clock (virtual time in tests).
//
// Flash is NOR: an erase sets a sector to 0xFF, programming ANDs the data
// in. Erase and checksum keep the busy bit (status bit 3) set for a
// configured time. Everything written is recorded in a trace; protocol
// errors (what a real device would refuse or silently get wrong) are
// collected for the tests to assert on.
class FlashSim final : public I2C, public ProjectorModel::BusDevice
{
public:
    struct Config
    {
        std::uint8_t unlock1 = 0x55;
        std::uint8_t unlock2 = 0xAA;
        std::uint32_t flashSize = 0x40000;
        std::vector<std::uint32_t> sectorStarts; // erase boundaries; empty: 64 KB sectors
        std::uint32_t manufacturerId = 0x0001;
        std::uint32_t deviceId = 0x22BA;
        std::uint64_t manufacturerLongId = 0;
        std::uint64_t deviceLongId = 0;
        bool supportsLongIds = false;
        bool supportsSkipResponse = true;
        bool supports400 = true;
        std::uint32_t eraseBusyMs = 300;
        std::uint32_t checksumBusyMs = 400;
        std::uint32_t offlineAfterEnterMs = 1000; // the device reboots into programming mode
        std::optional<std::uint32_t> expectedAlgorithm;
        // Link side.
        std::uint8_t typeId = 3;
        int maxMsgSize = 512;
        int driverType = 2;
        bool canSetSpeed = true;
        bool strictSizes = true; // a 4-byte value below 0x1000000 is an error
    };

    explicit FlashSim(Config config);

    // --- Fault injection -------------------------------------------------
    // NACK the nth write (1-based) to a register; nth 0: every write.
    void FailWrite(int reg, int nth = 1) { m_failWrite[reg] = nth; }
    // The nth one-byte status read (1-based) answers 0; nth 0: every one.
    void FailStatusRead(int nth) { m_failStatus = nth; }
    void BusyNeverClears() { m_busyForever = true; }
    // Flip the bits of one flash byte right after it is programmed.
    void CorruptAfterProgram(std::uint32_t address) { m_corrupt = address; }
    void StartInProgrammingMode() { m_inPM = true; }
    void FailSelectReads() { m_failSelectReads = true; }

    // --- Observation -----------------------------------------------------
    std::vector<std::uint8_t>& Flash() { return m_flash; }
    bool InProgrammingMode() const { return m_inPM; }
    int ModeEntries() const { return m_entries; }
    int Restarts() const { return m_restarts; }
    const std::vector<std::string>& Trace() const { return m_trace; }
    const std::vector<std::string>& Errors() const { return m_errors; }
    const std::vector<std::uint32_t>& Erased() const { return m_erased; }
    std::vector<int> DataWriteLengths() const { return m_dataLengths; }
    int DeviceSpeed() const { return m_deviceSpeed; }
    std::uint8_t Features() const { return m_features; }
    int Resets() const { return m_resets; }
    // Forgets the trace, the erases and the data writes seen so far.
    void ClearTrace()
    {
        m_trace.clear();
        m_erased.clear();
        m_dataLengths.clear();
    }
    // The link's flag at each mode write.
    const std::vector<int>& FlagAtModeWrites() const { return m_flagAtModeWrite; }

    // --- I2C ---------------------------------------------------------------
    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    std::uint8_t TypeID() override { return m_config.typeId; }
    CString GetDescription() override { return "Flash simulator"; }
    bool CanSetI2CSpeed() override { return m_config.canSetSpeed; }
    void SetI2CSpeed(int kHz) override { m_hostSpeed = kHz; }
    int GetI2CSpeed() override { return m_hostSpeed; }
    void SetWriteResponseInDriver(bool on) override { m_writeResponse = on; }
    bool GetWriteResponseInDriver() override { return m_writeResponse; }
    int GetDriverType() override { return m_config.driverType; }
    int GetMaxMsgSize() override { return m_config.maxMsgSize; }

    // --- Bus side, for a frame front end (the serial bridge) -------------
    // The first byte written is the register.
    void BusWrite(std::uint8_t addr, const std::uint8_t* data, int count) override;
    std::vector<std::uint8_t> BusRead(std::uint8_t addr, int count) override;

private:
    int Write(std::uint8_t addr, int reg, const std::uint8_t* data, int len);
    bool Offline() const;
    bool Busy() const;
    std::uint8_t StatusByte() const;
    void Error(std::string text) { m_errors.push_back(std::move(text)); }
    std::uint32_t SectorEnd(std::uint32_t start) const; // one past the sector's last byte
    void CheckUnderrun(const char* at);

    Config m_config;
    std::vector<std::uint8_t> m_flash;
    bool m_inPM = false;
    int m_unlockStage = 0; // 2: armed
    std::uint32_t m_offlineFrom = 0;
    bool m_offline = false;
    std::uint32_t m_busyFrom = 0;
    std::uint32_t m_busyFor = 0;
    bool m_busyForever = false;
    std::uint32_t m_start = 0;
    std::uint32_t m_size = 0;
    std::uint32_t m_cursor = 0;
    std::uint32_t m_programmed = 0;
    std::uint32_t m_checksum = 0;
    std::optional<std::uint8_t> m_selected;
    std::uint8_t m_features = 0;
    int m_deviceSpeed = 100;
    int m_hostSpeed = 100;
    bool m_writeResponse = true;
    bool m_algorithmSeen = false;
    int m_entries = 0;
    int m_restarts = 0;
    int m_resets = 0;
    std::map<int, int> m_failWrite;
    std::map<int, int> m_writeCount;
    int m_failStatus = -1;
    int m_statusReads = 0;
    bool m_failSelectReads = false;
    std::optional<std::uint32_t> m_corrupt;
    std::vector<std::string> m_trace;
    std::vector<std::string> m_errors;
    std::vector<std::uint32_t> m_erased;
    std::vector<int> m_dataLengths;
    std::vector<int> m_flagAtModeWrite;
};
} // namespace zyn::sim
