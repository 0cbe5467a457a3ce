#pragma once

#include "links/serial/SerialBridgePort.h"
#include "links/serial/SerialLineLink.h"

#include <memory>

class OrvaneCMessage;
class tostream;

// The Orvane-line projectors on a COM port (type 13): Orvane frames (a
// command byte in place of the device address and sub-address, at most 512
// payload bytes) over the same port handling as the serial bridge. Port
// settings come from the "OrvaneSerial" section.
class OrvaneCSerI2C : public SerialLineLink
{
public:
    static constexpr int kMaxCount = 512;

    explicit OrvaneCSerI2C(tostream* log = nullptr);
    ~OrvaneCSerI2C() override;

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override;
    std::uint8_t TypeID() override { return 13; }
    CString GetDescription() override;
    void SetWriteResponseInDriver(bool writeResponse) override { m_writeResponse = writeResponse; }
    bool GetWriteResponseInDriver() override { return m_writeResponse; }
    // The flash loaders frame their commands for this link as for a plain one.
    int GetDriverType() override { return 0; }

    // 0 on success, 1 on failure. Each is one transaction on the line: one
    // asked for while another waits for its reply is refused (Reset too).
    int OrvaneWrite(std::uint8_t command, const std::uint8_t* data, int count);
    int OrvaneWriteNoReply(std::uint8_t command, const std::uint8_t* data, int count);
    int OrvaneRead(std::uint8_t command, const std::uint8_t* writeData, int writeCount, std::uint8_t* buf,
                   int readCount);

    bool IsPortOpen() const { return m_port->IsOpen(); }

private:
    bool BuildWriteFrame(std::uint8_t command, const std::uint8_t* data, int count);
    bool SendFrame(OrvaneCMessage& frame);
    int ReceiveFrame(OrvaneCMessage& frame, int timeoutMs);
    int SerialTransact(OrvaneCMessage& frame, int timeoutMs);
    void Error(const char* text);

    bool m_writeResponse = true;
    int m_debug = 0;
    std::unique_ptr<tostream> m_trace;
    std::unique_ptr<tostream> m_errors;
    // After the streams it writes to.
    std::unique_ptr<SerialBridgePort> m_port;
    std::unique_ptr<OrvaneCMessage> m_frame;
};
