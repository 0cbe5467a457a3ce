#pragma once

#include "sim/ProjectorModel.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace zyn::sim
{
// The fictional controller of the demo panel (samples/demo.projector) at bus
// address 0x36, answering whole transactions:
//   00 status (bit 0 busy, bit 7 error)     10 control (bit 0 power, bit 1
//   mute, bits 4-5 input)   20 brightness   22-23 gamma, hundredths, big-endian
//   30-3F name, zero-terminated             40 temperature: a write of one
//   byte selects the sensor, a read answers its signed tenths of a degree,
//   big-endian                              F0 soft reset (a bare write)
// A write names the register in its first byte and stores the rest from
// there. The status register cannot be written: a write of 00 alone (or
// 00 00, as the serial bridge sends it) is a status poll, and 00 followed by
// other bytes is the two-byte sub-address the serial bridge puts before every
// read (high byte 00, then the register and any parameters). A read answers from the register the last write named:
// the status register alone (also after a status poll, which leaves the
// named register as it was), or for any other register the status byte first
// and then the register's bytes, as the panel's status-on-read commands
// expect.
//
// A write that stores something (and a soft reset) keeps the busy bit set for
// the configured time on the process clock. The error bit goes up after a
// chosen number of such writes and stays until a soft reset.
class DemoController : public ProjectorModel::BusDevice
{
public:
    static constexpr std::uint8_t kAddress = 0x36;

    // Attaches itself to `model` at 0x36 with the power-up registers.
    explicit DemoController(ProjectorModel& model);
    ~DemoController() override;
    DemoController(const DemoController&) = delete;
    DemoController& operator=(const DemoController&) = delete;

    void BusWrite(std::uint8_t addr, const std::uint8_t* data, int count) override;
    std::vector<std::uint8_t> BusRead(std::uint8_t addr, int count) override;

    std::uint8_t Register(std::uint8_t reg) const;
    std::vector<std::uint8_t> Registers(std::uint8_t reg, int count) const;
    void SetRegister(std::uint8_t reg, std::uint8_t value);
    void SetTemperature(std::uint8_t sensor, std::int16_t tenths);
    int SoftResets() const;

    // How long the busy bit stays set after a write that stores something.
    void SetBusyMs(std::uint32_t ms);
    // The error bit rises after the nth storing write from now (1-based).
    void RaiseErrorAfterWrites(int nth);

private:
    void PowerUp();
    void Store(std::uint8_t reg, const std::uint8_t* data, int count);
    std::uint8_t Status() const;

    ProjectorModel& m_model;
    mutable std::mutex m_mutex;
    std::array<std::uint8_t, 256> m_regs{};
    std::map<std::uint8_t, std::int16_t> m_temperatures;
    std::uint8_t m_pointer = 0;
    std::uint8_t m_sensor = 0;
    bool m_statusPoll = false;
    int m_softResets = 0;
    std::uint32_t m_busyMs = 0;
    std::uint32_t m_busyFrom = 0;
    bool m_busy = false;
    int m_writesUntilError = 0; // 0: never
};
} // namespace zyn::sim
