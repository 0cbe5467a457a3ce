#include "flash/vesk/VeskChipAccess.h"

#include "flash/vesk/VeskLoaderException.h"
#include "links/core/I2C.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"

#include <algorithm>

VeskChipAccess::VeskChipAccess(I2C& link, std::uint8_t address, tostream& log)
    : m_link(link), m_address(address), m_log(log)
{
}

std::uint32_t VeskChipAccess::ReadRegister(int reg)
{
    if (reg != m_selected)
    {
        if (m_link.SendByteToAddr(m_address, kRegSelect, static_cast<std::uint8_t>(reg)) != 0)
        {
            // The device may or may not have taken it.
            m_selected = -1;
            throw VeskLoaderException::Format("ReadRegister: reg:%#x, setup write failed", reg);
        }
        m_selected = reg;
    }
    std::uint8_t bytes[4] = {};
    if (m_link.ReadStr(static_cast<std::uint8_t>(m_address | 1), bytes, 4) != 0)
        throw VeskLoaderException::Format("ReadRegister: reg:%#x, read failed", reg);
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void VeskChipAccess::WriteRegister(int reg, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    if (m_link.SendData(bytes, m_address, reg, 4) != 0)
        throw VeskLoaderException::Format("WriteRegister: reg:%#x, value:%#x, write failed", reg, value);
}

void VeskChipAccess::WriteParameter(int reg, std::uint32_t value)
{
    std::optional<std::uint32_t>& known = m_parameters[reg - kRegAddressBytes];
    if (known == value)
        return;
    // Unknown until the write is through: a failed write may or may not have
    // reached the register, so the next one must go out again.
    known.reset();
    WriteRegister(reg, value);
    known = value;
}

std::uint32_t VeskChipAccess::WaitWhileBusy()
{
    for (int poll = 1;; ++poll)
    {
        const std::uint32_t status = ReadRegister(kRegStatus);
        ReadRegister(kRegFlags);
        if (!(status & kStatusBusy))
            return status;
        if (poll == kBusyPolls)
            break;
        zyn::Sleep(kBusyPollMs);
    }
    m_log << LogError << "Time out error. The ASIC operation did not complete" << "\n" << LogNormal;
    throw VeskLoaderException("The ASIC operation did not complete");
}

void VeskChipAccess::CheckFlashErrors(const char* operation)
{
    const std::uint32_t flags = ReadRegister(kRegFlags);
    if (!(flags & (kFlagFifoError | kFlagAbortError)))
        return;
    WriteRegister(kRegFlags, kClearFlags);
    if (flags & kFlagFifoError)
        throw VeskLoaderException::Format("%s: flash device FIFO error", operation);
    throw VeskLoaderException::Format("%s: flash abort error", operation);
}

CString VeskChipAccess::GetAsicName(int id)
{
    switch (id)
    {
    case 0x80:
        return "KQZ3455-8";
    case 0x81:
        return "KQZ3455-3";
    case 0x82:
        return "KQZ3458-8";
    case 0x88:
        return "KQZ3451-8";
    case 0x89:
        return "KQZ3451-3";
    case 0x8A:
        return "KQZ3452-8";
    case 0x8C:
        return "KQZ3454-8";
    default:
        return CString::Formatted("Unknown Vesk ASIC: %#x", static_cast<unsigned>(id));
    }
}

std::uint32_t VeskChipAccess::ReadFlashStatus(std::uint32_t address)
{
    WriteParameter(kRegAddressBytes, 0);
    WriteParameter(kRegFlashAddress, address);
    WriteParameter(kRegReserved, 0);
    WriteParameter(kRegWriteCount, 0);
    WriteParameter(kRegReadCount, 1);
    WriteParameter(kRegOpcode, kOpReadStatus);
    WriteRegister(kRegCommand, kCommandRead);
    const std::uint32_t status = ReadRegister(kRegReadData);
    WaitWhileBusy();
    EndCommand();
    CheckFlashErrors("ReadFlashStatus");
    return status;
}

VeskChipAccess::JedecId VeskChipAccess::ReadFlashMfgDevID()
{
    m_log << "---- ReadFlashMfgDevID\n";
    WriteParameter(kRegAddressBytes, 0);
    WriteParameter(kRegReserved, 0);
    WriteParameter(kRegReadCount, 3);
    WriteParameter(kRegOpcode, kOpReadJedecId);
    WriteRegister(kRegCommand, kCommandRead);
    JedecId id;
    id.raw = ReadRegister(kRegReadData);
    WaitWhileBusy();
    EndCommand();
    CheckFlashErrors("ReadFlashMfgDevID");
    id.manufacturer = id.raw >> 24;
    id.device = (id.raw >> 8) & 0xFFFF;
    return id;
}

void VeskChipAccess::EnableFlashWrites(std::uint32_t address)
{
    WriteParameter(kRegAddressBytes, 0);
    WriteParameter(kRegFlashAddress, address);
    WriteParameter(kRegReserved, 0);
    WriteParameter(kRegWriteCount, 0);
    WriteParameter(kRegReadCount, 0);
    WriteParameter(kRegOpcode, kOpWriteEnable);
    WriteRegister(kRegCommand, kCommandNoData);
    WaitWhileBusy();
    EndCommand();
    CheckFlashErrors("EnableFlashWrites");
}

void VeskChipAccess::ProgramPage(std::istream& file, std::uint32_t address, std::uint32_t length)
{
    WriteParameter(kRegFlashAddress, address);
    EnableFlashWrites(address);
    WriteParameter(kRegAddressBytes, 3);
    WriteParameter(kRegFlashAddress, address);
    WriteParameter(kRegReserved, 0);
    WriteParameter(kRegWriteCount, length);
    WriteParameter(kRegReadCount, 0);
    WriteParameter(kRegOpcode, kOpPageProgram);
    WriteRegister(kRegCommand, kCommandWrite);

    // File bytes b0..b3 make the word b3b2b1b0, which goes out most
    // significant byte first. A short last group overwrites only the low
    // bytes; the controller takes as many as the length register says.
    std::uint32_t word = 0;
    for (std::uint32_t done = 0; done < length;)
    {
        const std::uint32_t want = std::min<std::uint32_t>(4, length - done);
        char bytes[4] = {};
        file.read(bytes, want);
        if (static_cast<std::uint32_t>(file.gcount()) != want)
        {
            // Never send bytes the image does not hold. The transfer is ended
            // so the controller is not left waiting for the rest.
            try
            {
                EndCommand();
            }
            catch (const VeskLoaderException&)
            {
            }
            throw VeskLoaderException::Format("ProgramPage: image file read failed at 0x%X", address + done);
        }
        for (std::uint32_t i = 0; i < want; ++i)
        {
            const std::uint32_t shift = 8 * i;
            word = (word & ~(0xFFu << shift)) | std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << shift;
        }
        WriteRegister(kRegWriteData, word);
        done += want;
    }
    WaitWhileBusy();
    EndCommand();
}

void VeskChipAccess::EraseSector(std::uint32_t address, std::uint8_t opcode)
{
    EnableFlashWrites(address);
    WriteParameter(kRegAddressBytes, 3);
    WriteParameter(kRegFlashAddress, address);
    WriteParameter(kRegReserved, 0);
    WriteParameter(kRegWriteCount, 0);
    WriteParameter(kRegReadCount, 0);
    WriteParameter(kRegOpcode, opcode);
    WriteRegister(kRegCommand, kCommandNoData);
    WaitWhileBusy();
    EndCommand();
    WaitWhileFlashBusy(address);
}

void VeskChipAccess::WaitWhileFlashBusy(std::uint32_t address)
{
    // A part that never finishes must not hold the loader for ever: the
    // same bound as the ASIC's own busy wait.
    for (int poll = 1;; ++poll)
    {
        if (!(ReadFlashStatus(address) & kFlashBusy))
            return;
        if (poll == kBusyPolls)
            break;
        zyn::Sleep(kBusyPollMs);
    }
    m_log << LogError << "Time out error. The flash device stayed busy" << "\n" << LogNormal;
    throw VeskLoaderException("WaitWhileFlashBusy: flash busy time-out");
}
