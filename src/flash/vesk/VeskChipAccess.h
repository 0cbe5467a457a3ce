#pragma once

#include "platform/CString.h"

#include <cstdint>
#include <istream>
#include <optional>

class I2C;
class tostream;

// Register access to the small-projector ASIC over I2C, and the operations
// on the serial flash behind its flash controller.
//
// ASIC registers are 32 bits wide and travel most significant byte first. A
// read returns the register last written to the read selector (0x15), so
// the selector is written only when another register is wanted. The flash
// controller runs one serial-flash transfer at a time: its parameters go
// into 0x74..0x79, the command into register 8, write data through the
// four-byte FIFO register 0x7B, and read data comes back in register 7.
//
// Every failure throws VeskLoaderException.
class VeskChipAccess
{
public:
    static constexpr std::uint8_t kDefaultAddress = 0x36;

    static constexpr int kRegStatus = 3;       // bit 8 busy; low byte the ASIC id
    static constexpr int kRegFlags = 4;        // flash-controller error flags
    static constexpr int kRegReadData = 7;     // data of the last read transfer
    static constexpr int kRegCommand = 8;
    static constexpr int kRegSelect = 0x15;    // read selector
    static constexpr int kRegFlashMode = 0x16; // 0 before erasing, 7 when done
    static constexpr int kRegFlashDone = 0x1F; // 0 when done
    static constexpr int kRegAddressBytes = 0x74;
    static constexpr int kRegReserved = 0x75;
    static constexpr int kRegWriteCount = 0x76;
    static constexpr int kRegReadCount = 0x77;
    static constexpr int kRegOpcode = 0x78;
    static constexpr int kRegFlashAddress = 0x79;
    static constexpr int kRegWriteData = 0x7B;

    static constexpr std::uint32_t kCommandEnd = 0;
    static constexpr std::uint32_t kCommandRead = 3;
    static constexpr std::uint32_t kCommandWrite = 4;
    static constexpr std::uint32_t kCommandNoData = 5;

    static constexpr std::uint32_t kStatusBusy = 0x100;
    static constexpr std::uint32_t kFlagFifoError = 0x02;
    static constexpr std::uint32_t kFlagAbortError = 0x04;
    static constexpr std::uint32_t kClearFlags = 6;

    static constexpr std::uint8_t kOpReadStatus = 0x05;
    static constexpr std::uint8_t kOpReadJedecId = 0x9F;
    static constexpr std::uint8_t kOpWriteEnable = 0x06;
    static constexpr std::uint8_t kOpPageProgram = 0x02;
    static constexpr std::uint8_t kFlashBusy = 0x01; // status bit 0: write in progress

    // Polls of a busy wait and the pause between two of them: one minute.
    static constexpr int kBusyPolls = 6000;
    static constexpr std::uint32_t kBusyPollMs = 10;

    struct JedecId
    {
        std::uint32_t raw = 0;
        std::uint32_t manufacturer = 0; // the first byte the flash sends
        std::uint32_t device = 0;       // the next two
    };

    // `address` is the ASIC's 8-bit write address; reads use it with bit 0 set.
    VeskChipAccess(I2C& link, std::uint8_t address, tostream& log);

    std::uint32_t ReadRegister(int reg);
    void WriteRegister(int reg, std::uint32_t value);
    // Waits for the ASIC to finish the running command; the status.
    std::uint32_t WaitWhileBusy();
    // Throws, after clearing them, when the FIFO or abort flag is set.
    void CheckFlashErrors(const char* operation);
    static CString GetAsicName(int id);

    std::uint32_t ReadFlashStatus(std::uint32_t address);
    JedecId ReadFlashMfgDevID();
    void EnableFlashWrites(std::uint32_t address);
    // Writes `length` bytes (at most a page) read from `file` at `address`.
    void ProgramPage(std::istream& file, std::uint32_t address, std::uint32_t length);
    void EraseSector(std::uint32_t address, std::uint8_t opcode);
    // Polls the flash status until its write-in-progress bit clears.
    void WaitWhileFlashBusy(std::uint32_t address);

    std::uint8_t GetAddress() const { return m_address; }

private:
    // 0x74..0x79: written only when the value differs from the last one the
    // device took.
    void WriteParameter(int reg, std::uint32_t value);
    void EndCommand() { WriteRegister(kRegCommand, kCommandEnd); }

    I2C& m_link;
    std::uint8_t m_address;
    tostream& m_log;
    int m_selected = -1;
    std::optional<std::uint32_t> m_parameters[6];
};
