#pragma once

#include "links/adapters/I2CPro.h"

#include <vector>

// The Orvane-line projectors through the USB-to-I2C Pro adapter (type 15):
// every write is an Orvane frame on the bus, answered by a 6-byte reply frame
// read back and checked; every read is a request frame followed by a read of
// the reply frame. It shares the plain adapter link's settings, channel and
// texts, with a library instance of its own so both can be loaded and reset
// independently. A frame holds at most 261 bytes before its checksum.
class I2CProOrvane : public I2CPro
{
public:
    static constexpr int kMaxFrame = 261;

    explicit I2CProOrvane(tostream* log = nullptr);

    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override;
    std::uint8_t TypeID() override { return 15; }
    void SetWriteResponseInDriver(bool writeResponse) override { m_writeResponse = writeResponse; }
    bool GetWriteResponseInDriver() override { return m_writeResponse; }
    int GetDriverType() override { return 1; }
    int GetMaxMsgSize() override { return kMaxFrame; }

    // Status request and its 16-byte reply; 0 with the status byte in
    // `value`, or 1.
    virtual int ReadByte(std::uint8_t addr, std::uint8_t* value);
    // Reads and checks the 6-byte reply to a write; 0 or 1.
    int ReadReply(std::uint8_t addr);

private:
    enum class Caller
    {
        Send,
        Other
    };
    int FramedWrite(Caller caller, const std::uint8_t* data, std::uint8_t addr, int subaddr, int len,
                    bool readReply);
    // Hands the frame to the adapter; on failure the report, and false.
    bool WriteFrame(std::uint8_t addr, const std::vector<std::uint8_t>& frame);
    // Reads `count` reply bytes; on failure the report naming `operation`
    // and `shownCount`, and false.
    bool ReadFrame(std::uint8_t addr, std::vector<std::uint8_t>& reply, const char* operation, int shownCount);
    // Checks a read reply of `length` payload bytes and copies `count` of them.
    int TakeReadReply(const std::vector<std::uint8_t>& reply, int length, std::uint8_t* buf, int count);
    void LengthError(Caller caller, std::uint8_t addr, std::uint8_t type, const std::uint8_t* data, int len);

    bool m_writeResponse = true;
};
