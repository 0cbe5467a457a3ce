/*
 * Simulates, in memory, an I2C-attached ASIC and the serial flash behind it. Each bus call first
 * charges its wire time, then checks the device address, planned faults and length before it
 * reaches a register. Writing a command to register 8 opens a transfer from the parameters already
 * stored, FIFO writes fill it, and writing 0 closes it and hands opcode, address and data to the
 * flash. The flash has no clock of its own: it compares the time it is given with the end of its
 * last operation. Refusals are kept as text for the caller to inspect.
 */
#include "sim/VeskSim.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>

namespace zyn::sim
{
namespace
{
// The width is a minimum: Hex(5, 2) gives "05", while a larger value prints in full. A 32-bit
// value needs at most 8 digits, so the buffer suffices for widths up to 15.
std::string Hex(std::uint32_t value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", width, value);
    return text;
}

constexpr std::uint8_t kReadStatus = 0x05;
constexpr std::uint8_t kReadId = 0x9F;
constexpr std::uint8_t kWriteEnable = 0x06;
constexpr std::uint8_t kPageProgram = 0x02;
} // namespace

// --- SpiNorFlash -------------------------------------------------------------

SpiNorFlash::SpiNorFlash(Config config) : m_config(std::move(config)), m_memory(m_config.size, 0xFF) {}

std::uint8_t SpiNorFlash::Status(std::uint64_t nowUs) const
{
    return static_cast<std::uint8_t>((Busy(nowUs) ? 0x01 : 0) | (m_writeEnabled ? 0x02 : 0));
}

std::vector<std::uint8_t> SpiNorFlash::Read(std::uint8_t opcode, int count, std::uint64_t nowUs) const
{
    // A negative count yields an empty result. Bytes that no branch below fills stay 0xFF, which
    // is also what a busy part returns for anything but a status read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(count, 0)), 0xFF);
    if (opcode == kReadStatus)
    {
        // The status register repeats for as long as the clock runs.
        std::fill(bytes.begin(), bytes.end(), Status(nowUs));
        return bytes;
    }
    if (Busy(nowUs))
        return bytes; // nothing but the status answers while busy
    if (opcode == kReadId)
    {
        // With the default configuration a four-byte read gives EF 30 14 00.
        const std::uint8_t id[4] = {m_config.manufacturer, static_cast<std::uint8_t>(m_config.device >> 8),
                                    static_cast<std::uint8_t>(m_config.device), m_config.idTail};
        for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
            bytes[i] = id[i];
    }
    return bytes;
}

void SpiNorFlash::Complete(std::uint8_t opcode, std::optional<std::uint32_t> address,
                           const std::vector<std::uint8_t>& data, std::uint64_t nowUs)
{
    // Reads change nothing when chip select rises. They must leave before the busy check, or each
    // status poll during an erase would be recorded as a violation.
    if (opcode == kReadStatus || opcode == kReadId)
        return;
    if (Busy(nowUs))
    {
        m_violations.push_back("opcode " + Hex(opcode, 2) + " while busy");
        return;
    }
    if (opcode == kWriteEnable)
    {
        m_writeEnabled = true;
        ++m_writeEnables;
        return;
    }
    // For a page program this may be end(), so the iterator may be dereferenced only after the
    // page program branch has returned.
    const auto erase = m_config.eraseSizes.find(opcode);
    if (opcode != kPageProgram && erase == m_config.eraseSizes.end())
    {
        m_violations.push_back("unknown opcode " + Hex(opcode, 2));
        return;
    }
    if (!address)
    {
        m_violations.push_back("opcode " + Hex(opcode, 2) + " without an address");
        return;
    }
    if (!m_writeEnabled)
    {
        m_violations.push_back("opcode " + Hex(opcode, 2) + " at " + Hex(*address, 6) + " without write enable");
        return;
    }
    // The latch is used up before the range check, so an address beyond the part also costs the
    // caller its write enable.
    m_writeEnabled = false;
    if (*address >= m_config.size)
    {
        m_violations.push_back("address " + Hex(*address, 6) + " beyond the part");
        return;
    }
    if (opcode == kPageProgram)
    {
        // Within one page the address wraps; only the last 256 bytes stay.
        const std::uint32_t page = *address & ~0xFFu;
        // Skipping the early bytes keeps the index i, and so each later byte's column. Four bytes
        // at 0x1FE land at 0x1FE, 0x1FF, 0x100 and 0x101; of 300 bytes the first 44 are skipped.
        const std::size_t first = data.size() > 256 ? data.size() - 256 : 0;
        for (std::size_t i = first; i < data.size(); ++i)
        {
            const std::uint32_t at = page | ((*address + static_cast<std::uint32_t>(i)) & 0xFF);
            // A violation needs a bit that would have to go from 0 to 1. Over a cell holding 0xF0,
            // 0x30 is accepted, while 0x0F is recorded and still ANDed in, leaving 0x00.
            if (m_memory[at] != 0xFF && (m_memory[at] & data[i]) != data[i])
                m_violations.push_back("program over unerased byte at " + Hex(at, 6));
            m_memory[at] &= data[i];
        }
        m_programs.push_back({*address, static_cast<std::uint32_t>(data.size())});
        m_busyUntilUs = nowUs + m_config.pageProgramUs;
        return;
    }
    const std::uint32_t size = erase->second;
    // Any address inside the block selects all of it: 0x12345 with a 4096-byte erase starts at
    // 0x12000. The fill is cut at the end of memory, but the recorded size is the nominal one.
    const std::uint32_t start = *address / size * size;
    std::fill(m_memory.begin() + start, m_memory.begin() + std::min<std::uint32_t>(start + size, m_config.size),
              std::uint8_t{0xFF});
    m_erases.push_back({start, size, opcode});
    m_busyUntilUs = nowUs + m_config.eraseUs;
}

// --- VeskSim -----------------------------------------------------------------

VeskSim::VeskSim(Config config)
    : m_config(std::move(config)), m_flash(m_config.flash), m_startTick(zyn::GetTickCount()),
      m_startTime(std::chrono::steady_clock::now())
{
}

void VeskSim::RaiseFlagsOn(std::uint8_t opcode, std::uint32_t flags, int nth)
{
    // A new plan replaces the opcode's earlier one and restarts its count of transfers seen.
    m_flagPlans[opcode] = FlagPlan{flags, nth};
}

std::uint64_t VeskSim::NowUs() const
{
    // The steady clock already contains the time spent busy-waiting in Charge, so m_wireNs is not
    // added here; it would count twice.
    if (m_config.realTimeWire)
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - m_startTime)
                                              .count());
    // The tick difference is taken in 32 bits so that it survives a wrap of the counter: from
    // 0xFFFFFFF0 to 0x10 is 32 ms, or 32000 us.
    return m_wireNs / 1000 + std::uint64_t{static_cast<std::uint32_t>(zyn::GetTickCount() - m_startTick)} * 1000;
}

void VeskSim::Charge(int bytesWithAddress)
{
    ++m_transactions;
    // A four-byte register write passes 6 bytes, giving 56 clocks, which is 560000 ns at 100 kHz.
    // SetI2CSpeed keeps the divisor above zero.
    const std::uint64_t clocks = 9ull * static_cast<std::uint64_t>(bytesWithAddress) + 2;
    const std::uint64_t ns = clocks * 1'000'000ull / static_cast<std::uint64_t>(m_kHz);
    m_wireNs += ns;
    if (m_config.realTimeWire)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
        auto now = std::chrono::steady_clock::now();
        while (now < until)
            now = std::chrono::steady_clock::now();
        // The loop ends only once now has reached until, so the difference is not negative and
        // fits the unsigned total.
        m_overrunNs += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - until).count());
    }
}

void VeskSim::Error(std::string text)
{
    m_errors.push_back(std::move(text));
}

void VeskSim::Log(std::string text)
{
    if (m_config.trace)
        m_trace.push_back(std::move(text));
}

std::uint32_t VeskSim::Register(int reg) const
{
    switch (reg)
    {
    case 4:
        return m_flags;
    case 7:
        return m_readData;
    default:
    {
        // A register that was never written reads as 0. Register 3 also comes from this map, so
        // observing it here does not use up a busy poll as ReadSelected does.
        const auto it = m_registers.find(reg);
        return it == m_registers.end() ? 0 : it->second;
    }
    }
}

int VeskSim::Writes(int reg) const
{
    const auto it = m_writes.find(reg);
    return it == m_writes.end() ? 0 : it->second;
}

int VeskSim::Reset()
{
    Log("reset");
    return 0;
}

int VeskSim::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    // Here the pointer is the start of a whole image indexed by subaddress, whereas
    // SendDataDownload gets a pointer to the data itself.
    return SendData(image + subaddr, addr, subaddr, len);
}

int VeskSim::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return SendData(data, addr, subaddr, len);
}

int VeskSim::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    Charge(len + 2);
    if (addr != m_config.address)
        return -1;
    // Counting precedes the fault test, so refused writes count too, and the nth write is counted
    // from construction, not from the call to FailWrite. Writes to another device address are not
    // counted.
    const int count = ++m_writeCount[subaddr];
    if (const auto f = m_failWrite.find(subaddr); f != m_failWrite.end() && (f->second == 0 || f->second == count))
    {
        Log("W " + Hex(static_cast<std::uint32_t>(subaddr), 2) + " NACK");
        return -1;
    }
    if (len != 4 || subaddr == 0x15)
    {
        Error("write of " + std::to_string(len) + " bytes to " + Hex(static_cast<std::uint32_t>(subaddr), 2));
        return -1;
    }
    const std::uint32_t value = std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16
                                | std::uint32_t{data[2]} << 8 | data[3];
    // The word is kept before the FIFO has judged it, so words refused for lack of room appear as
    // well.
    if (subaddr == 0x7B && m_config.trace)
        m_fifoWords.push_back({data[0], data[1], data[2], data[3]});
    Log("W " + Hex(static_cast<std::uint32_t>(subaddr), 2) + " " + Hex(value, 8));
    return WriteRegister(subaddr, value);
}

int VeskSim::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    Charge(3);
    if (addr != m_config.address)
        return -1;
    const int count = ++m_writeCount[subaddr];
    if (const auto f = m_failWrite.find(subaddr); f != m_failWrite.end() && (f->second == 0 || f->second == count))
    {
        Log("S " + Hex(value, 2) + " NACK");
        return -1;
    }
    if (subaddr != 0x15)
    {
        Error("one-byte write to " + Hex(static_cast<std::uint32_t>(subaddr), 2));
        return -1;
    }
    ++m_selectorWrites;
    // The selection stays until the next selector write, so repeated reads return the same
    // register without selecting it again.
    m_selected = value;
    Log("S " + Hex(value, 2));
    return 0;
}

int VeskSim::ReadByte(std::uint8_t addr)
{
    std::uint8_t byte = 0;
    return ReadStr(addr, &byte, 1) == 0 ? byte : 0;
}

int VeskSim::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    Charge(len + 1);
    if (addr != (m_config.address | 1))
        return -1;
    // Reads of a wrong length count towards the planned failure too. The initial m_failRead of -1
    // never matches, because this count starts at 1.
    ++m_readCount;
    if (m_failRead == 0 || m_failRead == m_readCount)
    {
        Log("R NACK");
        return -1;
    }
    if (len != 4 || !m_selected)
    {
        Error(m_selected ? "read of " + std::to_string(len) + " bytes" : "read with no register selected");
        return -1;
    }
    // Fetch the value just once per read: for register 3 the call consumes one of the planned busy
    // polls.
    const std::uint32_t value = ReadSelected();
    ++m_reads[static_cast<std::size_t>(*m_selected & 0xFF)];
    for (int i = 0; i < 4; ++i)
        buf[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    Log("R " + Hex(static_cast<std::uint32_t>(*m_selected), 2) + " " + Hex(value, 8));
    return 0;
}

std::uint32_t VeskSim::ReadSelected()
{
    switch (*m_selected)
    {
    case 3:
    {
        bool busy = m_busyForever;
        if (m_busyPolls > 0)
        {
            --m_busyPolls;
            busy = true;
        }
        // A write transfer shows busy until its last expected byte is in the FIFO. With the
        // default id, register 3 reads 0x182 until then and 0x82 afterwards.
        if (m_transfer && m_transfer->command == 4 && m_transfer->data.size() < m_transfer->writeCount)
            busy = true;
        return (busy ? 0x100u : 0u) | m_config.asicId;
    }
    case 4:
        return m_flags;
    case 7:
        return m_readData;
    default:
        return Register(*m_selected);
    }
}

int VeskSim::WriteRegister(int reg, std::uint32_t value)
{
    ++m_writes[reg];
    switch (reg)
    {
    case 4:
        // Only the bits written as ones are cleared: flags 0x06 written with 0x02 leave 0x04.
        m_flags &= ~value;
        return 0;
    case 8:
        Command(value);
        return 0;
    case 0x7B:
        FifoWrite(value);
        return 0;
    default:
        m_registers[reg] = value;
        return 0;
    }
}

void VeskSim::Command(std::uint32_t value)
{
    m_registers[8] = value;
    if (value == 0)
    {
        if (!m_transfer)
            return;
        // The transfer is moved out and cleared first, so the ASIC is idle again whatever the
        // flash makes of it.
        Transfer transfer = std::move(*m_transfer);
        m_transfer.reset();
        if (transfer.command == 4 && transfer.data.size() < transfer.writeCount)
        {
            m_flags |= 0x04;
            Error("write transfer ended after " + std::to_string(transfer.data.size()) + " of "
                  + std::to_string(transfer.writeCount) + " bytes");
        }
        // The flash acts only now, and its busy time starts here. A write enable sent with command
        // 5 therefore sets the latch at the closing 0, not at the start. A write that ended short
        // still passes on the bytes it has.
        m_flash.Complete(transfer.opcode, transfer.address, transfer.data, NowUs());
        return;
    }
    if (value != 3 && value != 4 && value != 5)
    {
        Error("unknown command " + Hex(value, 8));
        return;
    }
    // The running transfer stays as it was; only the flag and the error record the refused
    // command.
    if (m_transfer)
    {
        m_flags |= 0x04;
        Error("command " + std::to_string(value) + " while a transfer runs");
        return;
    }
    Transfer transfer;
    transfer.command = value;
    // Parameters are copied at the start, so later writes to their registers affect only the next
    // transfer.
    transfer.opcode = static_cast<std::uint8_t>(Register(0x78));
    const std::uint32_t addressBytes = Register(0x74);
    if (addressBytes == 3)
        transfer.address = Register(0x79) & 0xFFFFFF;
    else if (addressBytes != 0)
        Error("address bytes " + std::to_string(addressBytes));
    if (value == 3)
    {
        // The bytes are captured once, at this moment, so polling the flash status takes a new
        // transfer per poll. A status of 0x03 gives 0x03030303.
        const std::vector<std::uint8_t> bytes = m_flash.Read(transfer.opcode, 4, NowUs());
        m_readData = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8
                     | bytes[3];
        if (Register(0x77) == 0)
            Error("read transfer of no bytes");
    }
    if (value == 4)
    {
        transfer.writeCount = Register(0x76);
        if (transfer.writeCount == 0 || transfer.writeCount > 256)
            Error("write transfer of " + std::to_string(transfer.writeCount) + " bytes");
    }
    // The flags are raised at exactly the nth start, and the transfer then runs on normally.
    // Commands refused above are not counted.
    if (const auto plan = m_flagPlans.find(transfer.opcode); plan != m_flagPlans.end())
        if (++plan->second.seen == plan->second.nth)
            m_flags |= plan->second.flags;
    m_transfer = std::move(transfer);
}

void VeskSim::FifoWrite(std::uint32_t value)
{
    if (!m_transfer || m_transfer->command != 4 || m_transfer->data.size() >= m_transfer->writeCount)
    {
        m_flags |= 0x02;
        Error("FIFO write with no room");
        return;
    }
    // The last word may be used in part: with a count of 6, the second word supplies its two low
    // bytes and the rest is dropped. The word 0x44332211 goes in as 11 22 33 44.
    const std::size_t take = std::min<std::size_t>(4, m_transfer->writeCount - m_transfer->data.size());
    for (std::size_t i = 0; i < take; ++i)
        m_transfer->data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
} // namespace zyn::sim
