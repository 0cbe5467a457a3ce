#pragma once

#include "links/core/I2C.h"
#include "sim/Journal.h"
#include "sim/ProjectorModel.h"

namespace zyn::sim
{
// A plain I2C adapter wired straight to the simulated projector's bus: every
// call becomes the bus transactions an adapter would put on the wire (address,
// sub-address bytes, data; or address and a read), journalled with protocol
// "I2C". A sub-address above 0xFF goes out as two bytes, high byte first, as
// the base class's SendRead sends it. Reads of a device that answers nothing
// of its own come back as the model's register bytes.
//
// The serial bridge always sends a two-byte sub-address on reads; this link
// lets panels of one-byte devices talk to the simulator unchanged.
class BusI2C : public I2C
{
public:
    BusI2C(ProjectorModel& model, Journal& journal) : m_model(model), m_journal(journal) {}

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    // Reports itself as a plain USB-to-I2C adapter: not the tester, whose
    // ready and error checks always pass.
    std::uint8_t TypeID() override { return 3; }
    CString GetDescription() override { return "Simulated I2C bus"; }

    // The status every later write or read answers (0 success); a read that
    // fails fills nothing.
    void FailWith(int status) { m_failure = status; }
    int Resets() const { return m_resets; }

private:
    int Write(std::uint8_t addr, std::vector<std::uint8_t> bytes);

    ProjectorModel& m_model;
    Journal& m_journal;
    int m_failure = 0;
    int m_resets = 0;
};
} // namespace zyn::sim
