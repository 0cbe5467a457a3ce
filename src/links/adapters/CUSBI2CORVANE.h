#pragma once

#include "links/adapters/CUSBI2C.h"

#include <vector>

// The Orvane-line projectors through the DeVaSys adapter (type 14): every
// request is an Orvane frame carried as the data of one write transaction to
// the projector's address, and every reply frame is read back from the
// address with bit 0 set and checked. The library, the device opening and
// the "Devasys" settings are the plain adapter link's; the speed can only be
// 90, 100 or 400 kHz, and a failed transfer never resets the adapter.
class CUSBI2CORVANE : public CUSBI2C
{
public:
    // The factory passes no log: the transport writes to its own channel.
    explicit CUSBI2CORVANE(tostream* log = nullptr);

    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override;
    std::uint8_t TypeID() override { return 14; }
    void SetI2CSpeed(int kHz) override;
    int GetI2CSpeed() override;
    void SetWriteResponseInDriver(bool writeResponse) override { m_writeResponse = writeResponse; }
    bool GetWriteResponseInDriver() override { return m_writeResponse; }
    int GetDriverType() override { return 1; }

    // Status request and its 16-byte reply; 0 with the status byte in
    // `value`, or 1.
    int ReadByte(std::uint8_t addr, std::uint8_t* value);
    // Reads and checks the 6-byte reply to a write; 0 or 1.
    int ReadReply(std::uint8_t addr);

private:
    int FramedWrite(const char* operation, const std::uint8_t* data, std::uint8_t addr, int subaddr, int len,
                    bool readReply);
    // One write transaction of the frame to the address with bit 0 cleared;
    // true when the adapter took every byte.
    bool WriteFrame(std::uint8_t addr, const std::vector<std::uint8_t>& frame);
    // One read transaction of `count` bytes from the address with bit 0 set.
    bool ReadFrame(std::uint8_t addr, int count);
    void PlainError(const char* text);
    void SubaddressReport(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len);
    void LengthReport(const char* title, const std::string& details);

    bool m_writeResponse = true;
};
