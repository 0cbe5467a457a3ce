#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zyn::sim
{
// The register side of a simulated projector: one 64 KiB register space per
// 8-bit bus address, each with a pointer register that a plain I2C write sets
// (from its first one or two bytes) and that every byte written or read moves
// on by one. Front ends (the frame responders) translate their requests into
// the plain I2C writes and reads below, exactly as a bridge on the board would.
//
// Hooks let later behaviour (a flash chip behind a register window) plug in:
// a write hook sees each byte stored, a read hook may replace each byte read.
class ProjectorModel
{
public:
    // A device that answers whole transactions itself (a controller whose
    // registers are commands rather than storage), in place of the register
    // space at its address.
    class BusDevice
    {
    public:
        virtual ~BusDevice() = default;
        virtual void BusWrite(std::uint8_t addr, const std::uint8_t* data, int count) = 0;
        virtual std::vector<std::uint8_t> BusRead(std::uint8_t addr, int count) = 0;
    };

    using WriteHook = std::function<void(std::uint8_t addr, std::uint16_t reg, std::uint8_t value)>;
    using ReadHook = std::function<std::uint8_t(std::uint8_t addr, std::uint16_t reg, std::uint8_t stored)>;

    // Sub-address width of the device at an 8-bit bus address (bit 0 ignored):
    // 1 (default) or 2 bytes, high byte first.
    void SetSubaddressWidth(std::uint8_t addr, int width);

    // One I2C write transaction: the first width bytes set the pointer, the
    // rest are stored from there on. Fewer bytes than the width only set the
    // pointer partly, as a real device would take them.
    void I2CWrite(std::uint8_t addr, const std::uint8_t* data, int count);
    // One I2C read transaction from the current pointer.
    std::vector<std::uint8_t> I2CRead(std::uint8_t addr, int count);

    // Direct access for tests, no pointer movement, no hooks.
    std::uint8_t Peek(std::uint8_t addr, std::uint16_t reg) const;
    std::vector<std::uint8_t> Peek(std::uint8_t addr, std::uint16_t reg, int count) const;
    void Poke(std::uint8_t addr, std::uint16_t reg, std::uint8_t value);
    void Poke(std::uint8_t addr, std::uint16_t reg, const std::vector<std::uint8_t>& values);
    std::uint16_t Pointer(std::uint8_t addr) const;

    // Transactions to the 8-bit address (bit 0 ignored) go to `device`
    // (owned by the caller; null detaches).
    void AttachBusDevice(std::uint8_t addr, BusDevice* device);

    // Which addresses answer. By default every address has a register space,
    // made on first use, so a test may address whatever it likes. A board
    // with a fixed set of parts (zynsim) closes its bus: from then on only
    // the attached bus devices acknowledge, as on a real bus, and a
    // transaction to any other address stores nothing and reads nothing.
    void CloseBus();
    bool Acknowledges(std::uint8_t addr) const;

    void SetWriteHook(WriteHook hook);
    void SetReadHook(ReadHook hook);

    // Count of bytes stored by I2C writes, over all devices.
    std::uint64_t BytesWritten() const;

private:
    struct Device
    {
        std::array<std::uint8_t, 65536> regs{};
        std::uint16_t pointer = 0;
        int width = 1;
    };
    Device& DeviceAt(std::uint8_t addr);
    const Device* FindDevice(std::uint8_t addr) const;

    mutable std::recursive_mutex m_mutex;
    std::map<std::uint8_t, std::unique_ptr<Device>> m_devices;
    std::map<std::uint8_t, BusDevice*> m_busDevices;
    WriteHook m_writeHook;
    ReadHook m_readHook;
    std::uint64_t m_bytesWritten = 0;
    bool m_closed = false;
};
} // namespace zyn::sim
