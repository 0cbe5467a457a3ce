#pragma once

#include "links/serial/CSerial.h"

#include <functional>
#include <string>

class tostream;

// The COM port side of the two serial bridge links (bridge frames and Orvane
// frames): the port settings of their registry section, opening with the
// break pulse that resets the bridge's receiver, the "not open" check each
// operation makes, sending a frame with stale input dropped first, and
// collecting a reply frame from the port by polling within the reply
// time-out.
class SerialBridgePort
{
public:
    // `section` holds the port settings; `errors` and `trace` are the link's
    // streams and must outlive the port.
    SerialBridgePort(const char* section, int debug, tostream& trace, tostream& errors);
    ~SerialBridgePort();
    SerialBridgePort(const SerialBridgePort&) = delete;
    SerialBridgePort& operator=(const SerialBridgePort&) = delete;

    // Reads the section and opens the port; on failure one error line and
    // one box, unless the last attempt failed the same way. 1 when open,
    // else 0. Its break pulse is a transaction on the line: while another
    // one waits for its reply, the open is refused (LinkTransactionGate).
    int Open();
    void Close();
    // Close and Open as one transaction on the line (a link's Reset).
    int Reopen();
    // Open, or opened now; otherwise "Error: COM port to projector is not
    // open." and false.
    bool EnsureOpen();
    // False also once the port's device has gone.
    bool IsOpen() const { return m_open && m_serial.IsOpened(); }
    int Port() const { return m_port; }
    int ResponseTimeout() const { return m_responseTimeout; }

    // Drops what waits, then writes `count` bytes; true when all went.
    bool Send(const std::uint8_t* bytes, int count);

    // How a reply frame is laid out: the header size, the payload length its
    // header announces, the most payload the caller's buffer takes, and the
    // words put after "Error: " and "Error: Timeout - " in the texts ("" or
    // "Orvane UART ").
    struct FrameShape
    {
        int headerSize;
        std::function<int(const std::uint8_t* header)> lengthOf;
        int maxPayload;
        const char* textPrefix;
    };
    // Collects one reply into `frame`: the header, then the payload and the
    // checksum byte, all within `timeoutMs` from the call. Its pauses between
    // polls are the reply wait hook's (ReplyWaitHook.h). 1 when complete;
    // -1 when not even the header came; -2 when the reply stopped short or
    // announces more than the buffer holds. Each failure writes its line.
    int Receive(std::uint8_t* frame, const FrameShape& shape, int timeoutMs);

    // Polls the millisecond clock in 1 ms sleeps until more than `ms` passed.
    static void Wait(int ms);

private:
    int OpenOnTheLine();
    void Error(const std::string& text);

    std::string m_section;
    tostream& m_errors;
    CSerial m_serial;
    int m_port = 1;
    int m_responseTimeout = 2000;
    bool m_open = false;
};
