#pragma once

#include "links/serial/CSerial.h"
#include "links/serial/SerialLineLink.h"

#include <memory>

class TumboMessage;
class tostream;

// The evaluation board's link (type 11): one framed request and one framed
// reply per register access over a COM port. Unlike the other serial links it
// keeps the port closed between calls: every operation opens it with the
// current "Serial - TumboBoard" settings and closes it again on the way out,
// whichever way out it takes. The device address is never sent; the
// sub-address is the board's register address.
class TumboSerial : public SerialLineLink
{
public:
    explicit TumboSerial(tostream* log = nullptr);
    ~TumboSerial() override;

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override;
    std::uint8_t TypeID() override { return 11; }
    CString GetDescription() override;

    bool IsPortOpen() const { return m_open != 0 && m_serial.IsOpened(); }
    // The text of one code of the board's error list.
    static CString DescribeError(std::uint8_t code);

    static constexpr int kMaxTransfer = 65534;

private:
    class PortUse;

    bool OpenPort();
    void ClosePort();
    // Runs `operation` (named `name`) as one transaction on the line, with
    // the port open, and closes the port afterwards; without a port it
    // reports so and answers `failure`, as it does when another transaction
    // still waits for its reply.
    template <class Operation> int WithPort(const char* name, int failure, Operation operation);

    int WriteTransaction(int registerAddress, const std::uint8_t* data, int len);
    int ReadTransaction(int registerAddress, const std::uint8_t* data, int len, std::uint8_t* buf,
                        int readLen);
    // -1 the request could not be sent, 1 an intact reply is in the frame,
    // -2 no intact reply came.
    int Transact(TumboMessage& frame, int timeoutMs);
    // Transact within the reply time-out, reporting a request that could not
    // be sent or a reply that did not come; true when the reply is in.
    bool Exchange(TumboMessage& frame);
    bool Receive(TumboMessage& frame, int timeoutMs);
    // Reports an error-list reply or a reply of an unexpected type.
    void ReplyError(const TumboMessage& reply);
    void Error(const char* text);

    int m_port = 0;
    int m_open = 0;
    int m_replyTimeout = 2000;
    tostream* m_log;
    int m_debug = 0;
    std::unique_ptr<tostream> m_debugStream;
    std::unique_ptr<tostream> m_errors;
    CSerial m_serial;
    std::unique_ptr<TumboMessage> m_frame;
};
