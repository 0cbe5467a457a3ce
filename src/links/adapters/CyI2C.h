#pragma once

#include "links/adapters/CyBridgeLink.h"

// I2C through a Cypress USB-Serial bridge (type 16). Settings come from the
// "CyUSBI2C" section. The library gets 7-bit addresses.
class CyI2C : public CyBridgeLink
{
public:
    explicit CyI2C(tostream* log = nullptr);

    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    std::uint8_t TypeID() override { return 16; }
    CString GetDescription() override;
    void SetI2CSpeed(int kHz) override;
    int GetDriverType() override { return 2; }

private:
    void OpenDevice() override;
    int Write(std::uint8_t addr, std::vector<std::uint8_t>& bytes);
};
