#pragma once

#include "links/serial/CSerial.h"
#include "links/serial/SerialLineLink.h"

#include <memory>

class tostream;

// Raw bytes over a COM port (type 7): no framing, no addressing, no
// acknowledge; reads take only what has already arrived. Settings come from
// "Serial - Generic" at every open. It shares the line with the other serial
// links, so it too takes the line's gate: a call made while another link's
// transaction waits for its reply is refused.
class CGenericSerial : public SerialLineLink
{
public:
    // The line when its section names none; the configure dialog shows the
    // same, so OK there without a change keeps it.
    static constexpr const char* kSection = "Serial - Generic";
    static constexpr int kDefaultSpeed = 2400;
    static constexpr int kDefaultRts = 0;
    static constexpr int kDefaultCts = 0;

    explicit CGenericSerial(tostream* log = nullptr);
    ~CGenericSerial() override;

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override;
    std::uint8_t TypeID() override { return 7; }
    CString GetDescription() override;

    // False also once the port's device has gone; the next operation opens
    // the port again.
    bool IsPortOpen() const { return m_open != 0 && m_serial.IsOpened(); }

private:
    bool OpenPort();
    bool EnsureOpen();
    int ReadWaiting(std::uint8_t* buf, int len);

    int m_port = 1;
    int m_open = 0;
    int m_debug = 0;
    std::unique_ptr<tostream> m_debugStream;
    std::unique_ptr<tostream> m_errors;
    CSerial m_serial;
};
