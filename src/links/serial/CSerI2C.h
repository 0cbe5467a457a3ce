#pragma once

#include "links/serial/SerialBridgePort.h"
#include "links/serial/SerialLineLink.h"

#include <memory>

class CMessage;
class tostream;

// The serial bridge (type 4): bridge frames (CMessage, serial byte always
// 0x14) over a COM port, with the reply collected from the port by polling.
// Port settings come from the "Serial" section; the port is opened at
// construction and again by any operation that finds it closed.
class CSerI2C : public SerialLineLink
{
public:
    explicit CSerI2C(tostream* log = nullptr);
    ~CSerI2C() override;

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override;
    std::uint8_t TypeID() override { return 4; }
    CString GetDescription() override;
    void SetWriteResponseInDriver(bool writeResponse) override { m_writeResponse = writeResponse; }
    bool GetWriteResponseInDriver() override { return m_writeResponse; }

    // 0 on success, 1 on failure. Each is one transaction on the line: one
    // asked for while another waits for its reply is refused (Reset too).
    int IICWrite(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count);
    int IICWriteNoReply(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count);
    int IICRead(std::uint8_t addr, const std::uint8_t* writeData, int writeCount, std::uint8_t* buf, int readCount);

    bool IsPortOpen() const { return m_port->IsOpen(); }

private:
    // Checks the count and builds the write request in the frame buffer;
    // reports why not and answers false when it cannot be sent.
    bool BuildWriteFrame(std::uint8_t addr, int subaddr, const std::uint8_t* data, int count);
    bool SendFrame(CMessage& frame);
    int ReceiveFrame(CMessage& frame, int timeoutMs);
    int SerialTransact(CMessage& frame, int timeoutMs);
    void Error(const char* text);
    void FlagsError(const char* operation, std::uint8_t flags);

    bool m_writeResponse = true;
    int m_debug = 0;
    std::unique_ptr<tostream> m_trace;
    std::unique_ptr<tostream> m_errors;
    // After the streams it writes to.
    std::unique_ptr<SerialBridgePort> m_port;
    std::unique_ptr<CMessage> m_frame;
};
