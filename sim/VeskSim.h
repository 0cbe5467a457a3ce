#pragma once

#include "links/core/I2C.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zyn::sim
{
// An SPI NOR flash part as the small projector carries it: status register
// (bit 0 write in progress, bit 1 write enable latch), JEDEC id, page
// program and sector or block erase. As a real part it acts when chip
// select rises, refuses a program or erase without write enable, ignores
// everything but a status read while busy, and programs by ANDing into the
// cells. Whatever it refuses is recorded as a violation.
class SpiNorFlash
{
public:
    struct Config
    {
        std::uint32_t size = 0x100000;
        std::uint8_t manufacturer = 0xEF;
        std::uint16_t device = 0x3014;
        // What the part sends after the three id bytes.
        std::uint8_t idTail = 0x00;
        std::uint32_t pageProgramUs = 700;
        std::uint32_t eraseUs = 45000;
        // Erase opcodes and the bytes each clears.
        std::map<std::uint8_t, std::uint32_t> eraseSizes{{0x20, 4096}, {0x52, 32768}, {0xD8, 65536}};
    };

    struct Program
    {
        std::uint32_t address;
        std::uint32_t length;
    };
    struct Erase
    {
        std::uint32_t address; // aligned down to the erase size
        std::uint32_t size;
        std::uint8_t opcode;
    };

    explicit SpiNorFlash(Config config);

    // The bytes the part sends after `opcode` (the first `count`).
    std::vector<std::uint8_t> Read(std::uint8_t opcode, int count, std::uint64_t nowUs) const;
    // Chip select rises after `opcode`, its address and the data bytes.
    void Complete(std::uint8_t opcode, std::optional<std::uint32_t> address, const std::vector<std::uint8_t>& data,
                  std::uint64_t nowUs);

    std::uint8_t Status(std::uint64_t nowUs) const;
    bool Busy(std::uint64_t nowUs) const { return m_busyForever || nowUs < m_busyUntilUs; }
    void BusyForever() { m_busyForever = true; }

    std::vector<std::uint8_t>& Memory() { return m_memory; }
    const std::vector<Program>& Programs() const { return m_programs; }
    const std::vector<Erase>& Erases() const { return m_erases; }
    const std::vector<std::string>& Violations() const { return m_violations; }
    int WriteEnables() const { return m_writeEnables; }

private:
    Config m_config;
    std::vector<std::uint8_t> m_memory;
    bool m_writeEnabled = false;
    std::uint64_t m_busyUntilUs = 0;
    bool m_busyForever = false;
    int m_writeEnables = 0;
    std::vector<Program> m_programs;
    std::vector<Erase> m_erases;
    std::vector<std::string> m_violations;
};

// The small-projector ASIC at one I2C address, with its serial-flash
// controller in front of an SpiNorFlash.
//
// Registers are 32 bits, most significant byte first on the wire. A one-byte
// write to 0x15 selects what the next four-byte read returns. Register 3
// reads bit 8 while a transfer waits for its data, with the ASIC id below;
// register 4 holds the FIFO error (bit 1) and abort (bit 2) flags, cleared
// by writing ones. Register 8 starts a transfer (3 read, 4 write, 5 no
// data) from the parameters in 0x74..0x79 and ends it (0). A read transfer
// makes its data valid in register 7 at once: the first four bytes the part
// sends, the first one most significant. Write data comes through 0x7B four
// bytes at a time, the least significant byte first to the flash, as many
// as 0x76 says; more raise the FIFO error, ending short of them the abort.
//
// Every transaction costs its SCL clocks at the link's speed: 9 per byte
// including the address byte, plus 2. The time is kept on the simulator's
// own microsecond count, to which the process clock's time is added, or,
// for benchmarks, spent in real time.
class VeskSim : public I2C
{
public:
    struct Config
    {
        std::uint8_t address = 0x36;
        std::uint8_t asicId = 0x82;
        SpiNorFlash::Config flash;
        // Spend each transaction's wire time in real time (busy-waiting).
        bool realTimeWire = false;
        // Keep the decoded trace and the FIFO words.
        bool trace = true;
        std::uint8_t typeId = 6;
    };

    explicit VeskSim(Config config);

    // --- Fault injection -------------------------------------------------
    // NACK the nth (1-based) write to a register; 0: every one. The read
    // selector counts as register 0x15.
    void FailWrite(int reg, int nth = 1) { m_failWrite[reg] = nth; }
    // The nth four-byte read fails; 0: every one.
    void FailRead(int nth) { m_failRead = nth; }
    // Register 3 keeps its busy bit.
    void AsicBusyForever() { m_busyForever = true; }
    // The next `polls` reads of register 3 show busy.
    void AsicBusyFor(int polls) { m_busyPolls = polls; }
    // Raise flag bits when the nth transfer with this opcode starts.
    void RaiseFlagsOn(std::uint8_t opcode, std::uint32_t flags, int nth = 1);

    // --- Observation -----------------------------------------------------
    SpiNorFlash& Flash() { return m_flash; }
    std::uint32_t Register(int reg) const;
    std::uint32_t Flags() const { return m_flags; }
    int SelectorWrites() const { return m_selectorWrites; }
    // Four-byte reads answered per selected register.
    int Reads(int reg) const { return m_reads[static_cast<std::size_t>(reg & 0xFF)]; }
    // Register writes that reached the device.
    int Writes(int reg) const;
    const std::vector<std::string>& Trace() const { return m_trace; }
    void ClearTrace() { m_trace.clear(); }
    // Bus transactions (writes, selector writes, reads) since construction.
    std::uint64_t Transactions() const { return m_transactions; }
    // The four wire bytes of every write to 0x7B.
    const std::vector<std::array<std::uint8_t, 4>>& FifoWords() const { return m_fifoWords; }
    // What the ASIC refused or could not make sense of.
    const std::vector<std::string>& Errors() const { return m_errors; }
    // Modelled wire time so far.
    double WireSeconds() const { return static_cast<double>(m_wireNs) / 1e9; }
    // Real-time wire: how far the busy-waits ran past their deadlines, which
    // is time the process was not running (a loaded machine), not host work.
    double OverrunSeconds() const { return static_cast<double>(m_overrunNs) / 1e9; }
    std::uint64_t NowUs() const;

    // --- I2C ---------------------------------------------------------------
    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    std::uint8_t TypeID() override { return m_config.typeId; }
    CString GetDescription() override { return "Vesk simulator"; }
    bool CanSetI2CSpeed() override { return true; }
    void SetI2CSpeed(int kHz) override { m_kHz = kHz > 0 ? kHz : 100; }
    int GetI2CSpeed() override { return m_kHz; }

private:
    struct Transfer
    {
        std::uint32_t command = 0;
        std::uint8_t opcode = 0;
        std::optional<std::uint32_t> address;
        std::uint32_t writeCount = 0;
        std::vector<std::uint8_t> data;
    };

    void Charge(int bytesWithAddress);
    void Error(std::string text);
    void Log(std::string text);
    int WriteRegister(int reg, std::uint32_t value);
    void Command(std::uint32_t value);
    void FifoWrite(std::uint32_t value);
    std::uint32_t ReadSelected();

    Config m_config;
    SpiNorFlash m_flash;
    int m_kHz = 100;
    std::uint64_t m_wireNs = 0;
    std::uint64_t m_overrunNs = 0;
    std::uint32_t m_startTick;
    std::chrono::steady_clock::time_point m_startTime;
    std::uint64_t m_transactions = 0;

    std::map<int, std::uint32_t> m_registers;
    std::optional<int> m_selected;
    std::uint32_t m_flags = 0;
    std::uint32_t m_readData = 0;
    std::optional<Transfer> m_transfer;

    bool m_busyForever = false;
    int m_busyPolls = 0;
    std::map<int, int> m_failWrite;
    std::map<int, int> m_writeCount;
    int m_failRead = -1;
    int m_readCount = 0;
    struct FlagPlan
    {
        std::uint32_t flags;
        int nth;
        int seen = 0;
    };
    std::map<std::uint8_t, FlagPlan> m_flagPlans;

    int m_selectorWrites = 0;
    std::array<int, 256> m_reads{};
    std::map<int, int> m_writes;
    std::vector<std::string> m_trace;
    std::vector<std::array<std::uint8_t, 4>> m_fifoWords;
    std::vector<std::string> m_errors;
};
} // namespace zyn::sim
