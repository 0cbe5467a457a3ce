/*
 * Models a display controller whose registers are commands, so that a flash download can be run
 * against it and its order checked. The send methods and BusWrite all end in Write, which records
 * the attempt, decides whether the device answers and then acts on the register; the read methods
 * report the state left behind. A session without errors goes programming mode, algorithm, start
 * address, erase, size, data, checksum and restart, with a fresh unlock before the mode write, the
 * checksum and the restart. A return of 1 is a refusal, while many sequence mistakes return 0 and
 * just add to the error list.
 */
#include "sim/FlashSim.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>

namespace zyn::sim
{
namespace
{
std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}
} // namespace

// Initialisers run in the order the header declares the members, so m_config must stay ahead of
// m_flash. The flash starts erased. With the default size of 0x40000 an empty table becomes 0,
// 0x10000, 0x20000 and 0x30000; a caller's own table must be ascending, because erase and
// SectorEnd search it by bisection.
FlashSim::FlashSim(Config config) : m_config(std::move(config)), m_flash(m_config.flashSize, 0xFF)
{
    if (m_config.sectorStarts.empty())
        for (std::uint32_t a = 0; a < m_config.flashSize; a += 0x10000)
            m_config.sectorStarts.push_back(a);
}

bool FlashSim::Offline() const
{
    // The unsigned difference stays right when the tick counter wraps between the two readings.
    return m_offline && static_cast<std::uint32_t>(zyn::GetTickCount() - m_offlineFrom) < m_config.offlineAfterEnterMs;
}

bool FlashSim::Busy() const
{
    return m_busyForever || static_cast<std::uint32_t>(zyn::GetTickCount() - m_busyFrom) < m_busyFor;
}

std::uint8_t FlashSim::StatusByte() const
{
    // Bit 0 is always set while the device answers, so a healthy status is
    // never 0.
    return static_cast<std::uint8_t>(0x01 | (m_inPM ? 0x80 : 0) | (Busy() ? 0x08 : 0));
}

std::uint32_t FlashSim::SectorEnd(std::uint32_t start) const
{
    // Finds the first start above this one: 0x10000 gives 0x20000 in the default layout, and the
    // last sector ends at the flash size.
    const auto it = std::upper_bound(m_config.sectorStarts.begin(), m_config.sectorStarts.end(), start);
    return it == m_config.sectorStarts.end() ? m_config.flashSize : std::min(*it, m_config.flashSize);
}

void FlashSim::CheckUnderrun(const char* at)
{
    // Zero means nothing was programmed since the last check, so repeated starts pass. The
    // comparison uses the size in force now, so a new start has to be written before the new size.
    if (m_programmed != 0 && m_programmed != m_size)
        Error("underrun: " + std::to_string(m_programmed) + " of " + std::to_string(m_size) + " bytes before " + at);
    m_programmed = 0;
}

int FlashSim::Reset()
{
    ++m_resets;
    m_trace.push_back("reset");
    return 0;
}

int FlashSim::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    return Write(addr, subaddr, image + subaddr, len);
}

int FlashSim::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return Write(addr, subaddr, data, len);
}

int FlashSim::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return Write(addr, subaddr, data, len);
}

int FlashSim::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    return Write(addr, subaddr, &value, 1);
}

int FlashSim::Write(std::uint8_t addr, int reg, const std::uint8_t* data, int len)
{
    // Appended piece by piece: GCC 12 misreports "text" + string when optimising.
    std::string entry = "W";
    entry += Hex(static_cast<unsigned>(reg));
    if (reg == 0x25)
        entry += " data";
    else
        for (int i = 0; i < len; ++i)
        {
            entry += ' ';
            entry += Hex(data[i]);
        }
    m_trace.push_back(entry);

    if ((addr & 0xFE) != 0x34 || Offline())
        return 1;
    // Counts the writes that reach the online device, failed ones included, so an injected failure
    // at 2 hits the second such write and a retry gets past it.
    const int count = ++m_writeCount[reg];
    if (const auto f = m_failWrite.find(reg); f != m_failWrite.end() && (f->second == 0 || f->second == count))
        return 1;
    const bool needsPM = reg == 0x23 || reg == 0x25 || reg == 0x26 || reg == 0x28 || reg == 0x29 || reg == 0x2C
                         || reg == 0x2F;
    if (needsPM && !m_inPM)
        return 1;
    // Low byte first: 00 00 01 gives 0x010000.
    const auto value = [&] {
        std::uint32_t v = 0;
        for (int i = len - 1; i >= 0; --i)
            v = v << 8 | data[i];
        return v;
    };
    switch (reg)
    {
    case 0x15:
        if (len != 1)
            Error("selector write of " + std::to_string(len) + " bytes");
        m_selected = data[0];
        return 0;
    case 0x20:
        if (len != 1)
            return 1;
        // The arm needs the first code and then the second: with the defaults, 0x55 and 0xAA give
        // stage 2, while 0xAA alone, or one more 0xAA after that, falls back to 0.
        if (data[0] == m_config.unlock1)
            m_unlockStage = 1;
        else if (data[0] == m_config.unlock2 && m_unlockStage == 1)
            m_unlockStage = 2;
        else
            m_unlockStage = 0;
        return 0;
    case 0x30:
    {
        m_flagAtModeWrite.push_back(GetFlag());
        const std::uint8_t mode = data[0];
        if ((mode & 0x7F) == 0x01)
        {
            if (m_inPM)
                return 0; // already in: no effect, the arm stays
            if (m_unlockStage != 2)
            {
                Error("mode write without unlock");
                return 0;
            }
            m_unlockStage = 0;
            m_inPM = true;
            ++m_entries;
            m_features = 0;
            // From here reads and writes go unanswered until the configured time has passed, so
            // the caller has to poll for the device's return.
            m_offline = true;
            m_offlineFrom = zyn::GetTickCount();
            return 0;
        }
        if ((mode & 0x7F) == 0x02)
        {
            if (m_unlockStage != 2)
            {
                Error("restart without unlock");
                return 0;
            }
            m_unlockStage = 0;
            m_inPM = false;
            ++m_restarts;
            m_deviceSpeed = 100;
            m_features = 0;
            return 0;
        }
        Error("unknown mode " + Hex(mode));
        return 1;
    }
    case 0x34:
        if (len != 2)
            return 1;
        // A device without this support acknowledges and keeps its speed, which the 11-byte status
        // shows. 90 01 asks for 400.
        if (m_config.supports400)
            m_deviceSpeed = static_cast<int>(value());
        return 0;
    case 0x23:
        m_features = data[0];
        return 0;
    case 0x2F:
        if (m_config.expectedAlgorithm && data[0] != *m_config.expectedAlgorithm)
            Error("algorithm " + std::to_string(data[0]));
        m_algorithmSeen = true;
        return 0;
    case 0x29:
    case 0x2C:
    {
        if (len != 3 && len != 4)
            return 1;
        const std::uint32_t v = value();
        // Such a value fits in three bytes: 00 00 01 00 is 0x10000 and gets logged, though it is
        // still used.
        if (m_config.strictSizes && len == 4 && v < 0x1000000)
            Error("4-byte value below 0x1000000 to " + Hex(static_cast<unsigned>(reg)));
        if (reg == 0x29)
        {
            CheckUnderrun("start");
            m_start = m_cursor = v;
        }
        else
            m_size = v;
        return 0;
    }
    case 0x28:
    {
        if (!m_algorithmSeen)
            Error("erase before the algorithm");
        // The range test also keeps the fill below from starting past the end when a configured
        // start lies outside the flash.
        if (!std::binary_search(m_config.sectorStarts.begin(), m_config.sectorStarts.end(), m_start)
            || m_start >= m_config.flashSize)
        {
            Error("erase at a non-sector address " + std::to_string(m_start));
            return 0;
        }
        std::fill(m_flash.begin() + m_start, m_flash.begin() + SectorEnd(m_start), std::uint8_t{0xFF});
        m_erased.push_back(m_start);
        m_busyFrom = zyn::GetTickCount();
        m_busyFor = m_config.eraseBusyMs;
        return 0;
    }
    case 0x25:
    {
        m_dataLengths.push_back(len);
        for (int i = 0; i < len; ++i)
        {
            // The 64-bit sum keeps a start near the top of the 32-bit range from wrapping. At the
            // limit the rest of the block is dropped.
            if (m_cursor >= m_start + std::uint64_t{m_size} || m_cursor >= m_flash.size())
            {
                Error("overrun at " + std::to_string(m_cursor));
                return 0;
            }
            std::uint8_t& cell = m_flash[m_cursor];
            // Programming can only clear bits, so a cell must be erased or already hold the value:
            // 0xF0 written with 0x3C is logged and becomes 0x30.
            if (cell != 0xFF && cell != data[i])
                Error("violation at " + std::to_string(m_cursor));
            cell &= data[i];
            if (m_corrupt && *m_corrupt == m_cursor)
                cell = static_cast<std::uint8_t>(~cell);
            ++m_cursor;
            ++m_programmed;
        }
        return 0;
    }
    case 0x26:
    {
        CheckUnderrun("checksum");
        if (m_unlockStage != 2)
        {
            Error("checksum without unlock");
            return 0;
        }
        m_unlockStage = 0;
        // The sum is ready at once, and just the status byte shows the busy time. It wraps at 32
        // bits; three erased bytes add up to 0x2FD.
        std::uint32_t sum = 0;
        for (std::uint64_t a = m_start; a < std::uint64_t{m_start} + m_size && a < m_flash.size(); ++a)
            sum += m_flash[a];
        m_checksum = sum;
        m_busyFrom = zyn::GetTickCount();
        m_busyFor = m_config.checksumBusyMs;
        return 0;
    }
    default:
        Error("write to unknown register " + Hex(static_cast<unsigned>(reg)));
        return 1;
    }
}

void FlashSim::BusWrite(std::uint8_t addr, const std::uint8_t* data, int count)
{
    // The serial bridge sends the sub-address of a write-then-read in two
    // bytes, high first: 00 15 <register> selects a register as 15 <register>
    // does.
    if (count >= 3 && data[0] == 0x00 && data[1] == 0x15)
    {
        Write(addr, 0x15, data + 2, count - 2);
        return;
    }
    if (count > 0)
        Write(addr, data[0], data + 1, count - 1);
}

// A refusal loses its code here: the caller gets count zero bytes. A one-byte read goes through
// ReadByte, so it counts towards FailStatusRead.
std::vector<std::uint8_t> FlashSim::BusRead(std::uint8_t addr, int count)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(count, 0)), 0);
    if (count == 1)
        out[0] = static_cast<std::uint8_t>(ReadByte(addr));
    else if (count > 1)
        ReadStr(addr, out.data(), count);
    return out;
}

int FlashSim::ReadByte(std::uint8_t addr)
{
    m_trace.push_back("R1");
    if (addr != 0x35 || Offline())
        return 0;
    ++m_statusReads;
    if (m_failStatus == 0 || m_failStatus == m_statusReads)
        return 0;
    return StatusByte();
}

int FlashSim::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    std::string entry = "R";
    entry += std::to_string(len);
    m_trace.push_back(entry);
    if ((addr | 1) != 0x35 || Offline())
        return 1;
    std::fill(buf, buf + len, std::uint8_t{0});
    // A selection lasts for one read of 10 or 16 bytes; other lengths fall through to the status
    // layouts and leave it pending.
    if (m_selected && (len == 10 || len == 16))
    {
        const std::uint8_t reg = *m_selected;
        m_selected.reset();
        if (m_failSelectReads)
            return 1;
        std::uint64_t v = 0;
        if (reg == 0)
            v = m_checksum;
        else if (reg == 0x0C)
            v = len == 16 ? m_config.manufacturerLongId : m_config.manufacturerId;
        else if (reg == 0x0D)
            v = len == 16 ? m_config.deviceLongId : m_config.deviceId;
        else
            return 1;
        // The bytes the reader must skip carry junk.
        for (int i = 0; i < len; ++i)
            buf[i] = static_cast<std::uint8_t>(0xA0 + i);
        // Low byte first from offset 6; the long form puts the upper half at 12, so 10 and 11 stay
        // junk.
        for (int i = 0; i < 4; ++i)
            buf[6 + i] = static_cast<std::uint8_t>(v >> (8 * i));
        if (len == 16)
            for (int i = 0; i < 4; ++i)
                buf[12 + i] = static_cast<std::uint8_t>(v >> (32 + 8 * i));
        return 0;
    }
    switch (len)
    {
    case 1:
        buf[0] = StatusByte();
        return 0;
    case 2:
        buf[0] = m_inPM ? 0x80 : 0x00;
        return 0;
    case 11:
        buf[3] = StatusByte();
        buf[4] = static_cast<std::uint8_t>(m_deviceSpeed);
        buf[5] = static_cast<std::uint8_t>(m_deviceSpeed >> 8);
        buf[10] = static_cast<std::uint8_t>((m_config.supportsSkipResponse ? 0x01 : 0)
                                            | (m_config.supportsLongIds ? 0x02 : 0) | 0x04);
        return 0;
    default:
        return 1;
    }
}
} // namespace zyn::sim
