#pragma once

#include "links/core/I2C.h"
#include "sim/ProjectorModel.h"

namespace zyn::sim
{
// Puts a model written against the link interface (the small-projector ASIC)
// on the simulated bus, so the serial bridge front end reaches it as it
// reaches the other devices: a bus write is the register byte and its data
// (a single data byte goes out as a one-byte register write), a bus read is
// a read at the device's read address. A read the model refuses answers
// nothing.
class I2CBusDevice : public ProjectorModel::BusDevice
{
public:
    explicit I2CBusDevice(I2C& device) : m_device(device) {}

    void BusWrite(std::uint8_t addr, const std::uint8_t* data, int count) override;
    std::vector<std::uint8_t> BusRead(std::uint8_t addr, int count) override;

private:
    I2C& m_device;
};
} // namespace zyn::sim
