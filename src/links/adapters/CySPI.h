#pragma once

#include "links/adapters/CyBridgeLink.h"

// Register traffic over the SPI block of a Cypress USB-Serial bridge
// (type 17). The device address has no meaning on SPI and is ignored: the
// sub-address and data are clocked out as one transfer, and reads clock in
// the bytes asked for. Settings come from the "CyUSBSPI" section.
class CySPI : public CyBridgeLink
{
public:
    explicit CySPI(tostream* log = nullptr);

    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    // One transfer writing the sub-address and data while reading.
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override;
    std::uint8_t TypeID() override { return 17; }
    CString GetDescription() override;
    void SetI2CSpeed(int kHz) override;
    int GetDriverType() override { return 3; }

    bool ApplyConfig();

private:
    void OpenDevice() override;
    // One read/write transfer per attempt; either buffer may be absent.
    bool Transfer(const char* failure, std::uint8_t* read, int readLen, std::vector<std::uint8_t>* write);

    int m_dataWidth = 8;
    int m_protocol = 0;
    int m_continuousMode = 1;
    int m_msbFirst = 1;
    int m_selectPrecede = 0;
    int m_clockPhase = 0;
    int m_clockPolarity = 0;
};
