#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace zyn
{
class LinkTransactionGate;
}
class TerminalNode;
class tostream;

// The COM port of the serial transports. Every transport owns one CSerial,
// but all objects of the process share one open port (descriptor, number and
// use count): a second object opening the same number joins it, another
// number is refused while the port is open.
//
// The port is opened exclusively (TIOCEXCL and an flock, the latter so that
// even root cannot open it twice). Reads never block: they take what has
// arrived. Writes go byte by byte, each with the write time-out.
//
// A device that goes away while open (an unplugged adapter, a pseudo-terminal
// whose other side closed) is noticed by the next call that fails with it:
// the port is closed for every object that shares it, which gives up the
// lock, and one line says so. Those objects are no longer open; their next
// Open opens the port anew.
//
// A pseudo-terminal is opened again only while it is the same terminal. Its
// number is handed to the next program that asks for one once it has gone
// (the board's program ended), and opening the path then would send that
// program our frames and lock it out of its own terminal. So each object
// holds the node of the pseudo-terminal it had open (TerminalNode), which
// lasts exactly as long as that terminal: the path is opened again while it
// names that node, whatever was done to the node meanwhile (a chmod, a
// chown, a touch). Once the program behind it has closed it, whether the
// line was open here or not, it is gone for good: whatever stands under the
// path then, a new terminal at the same number included, is another
// program's, and is refused with a text saying what to do. A new object (a link made
// anew) opens what the path names. Other devices open again as they are: an
// unplugged adapter plugged in again gets a new node under the same name,
// and that name is the user's hardware, not a number any program may be
// given.
//
// A failed Open writes its line once: an Open that fails again the same way
// (same port, same cause) writes nothing, until an Open succeeds.
//
// Debug mode 2 is "no i/o": no port is touched, ReadDataWaiting answers 255,
// ReadData gives zeros and SendData claims every byte written.
class CSerial
{
public:
    CSerial() = default;
    ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    void SetDebug(int mode, tostream* trace, tostream* errors);
    void SetBufferSizes(int in, int out);
    void SetTimeouts(int readMs, int writeMs);

    // parity: 0 none, 1 odd, 2 even, 3 mark, 4 space; stopBits: 0 one,
    // 1 one and a half (two here), 2 two; rts: 0 off, 1 on, 2 handshake,
    // 3 toggle (not available, ignored); cts: 1 = CTS output flow control.
    bool Open(int port, int baud, int parity, int dataBits, int stopBits, int rts, int cts);
    bool Close();

    int SendData(const std::uint8_t* data, int len);
    int ReadDataWaiting();
    int ReadData(std::uint8_t* buf, int len);
    void SetBreak();
    bool ClearBreak();
    // Reads and drops whatever waits in the input queue.
    void Flush();
    // 1 when the byte was written, 0 on time-out or failure.
    int WriteCommByte(std::uint8_t byte);

    // False also once the device has gone.
    bool IsOpened() const;
    // The last Open failed as the one before it did and wrote nothing: the
    // caller, which reports a failed open too, need not repeat itself.
    bool OpenFailureRepeated() const { return m_repeated; }
    bool IsBreak() const { return m_break; }
    int GetBaudRate() const { return m_baud; }
    // Reads never block here: they take what has arrived. The read time-out
    // is kept for the callers that bound their own polling by it.
    int GetReadTimeout() const { return m_readTimeout; }
    int GetWriteTimeout() const { return m_writeTimeout; }
    int GetDebug() const { return m_debug; }

    // The process-wide port: its use count and number (0 while closed).
    static int UseCount();
    static int OpenPortNumber();
    // The gate of the process's line: every serial link shares the one port,
    // so a transaction of any of them holds it (LinkTransactionGate.h).
    static zyn::LinkTransactionGate& LineGate();

    // What an open line was: its path and, for a pseudo-terminal, its node.
    struct Line
    {
        std::string path;
        std::shared_ptr<const TerminalNode> node; // none: not a pseudo-terminal
    };

private:
    enum class Refusal
    {
        Device,    // the device did not open (error: errno)
        OtherPort, // another port is open (error: its number)
        Settings,  // the line settings were refused (error: errno)
        OtherLine, // not the pseudo-terminal this object had open (error: ENODEV)
    };
    struct Failure
    {
        int port;
        Refusal refusal;
        int error;
        bool operator==(const Failure&) const = default;
    };

    bool Configure(int fd, int baud, int parity, int dataBits, int stopBits, int rts, int cts, int& error);
    // Whether `path` may be opened by this object: not when it had a
    // pseudo-terminal there that has gone, or that is not the node there now
    // (`found`; none: the path names nothing).
    bool MayOpen(const std::string& path, const std::optional<struct stat>& found) const;
    // Writes the refusal of a line that is not the one this object had.
    bool RefuseOtherLine(int port, const std::string& path);
    void Trace(const char* text);
    // After a call failed with `error`: when the device has gone, close the
    // port.
    void CheckDevice(int error);
    // Whether this failure is the one reported last; remembers it.
    bool Reported(const Failure& failure);

    int m_baud = 0;
    int m_inputSize = 10000;
    int m_outputSize = 10000;
    int m_readTimeout = 2000;
    int m_writeTimeout = 2000;
    int m_debug = 0;
    tostream* m_trace = nullptr;
    tostream* m_errors = nullptr;
    bool m_opened = false;
    bool m_break = false;
    unsigned m_losses = 0; // the port's losses when this object joined it
    std::optional<Failure> m_reported;
    bool m_repeated = false;
    std::optional<Line> m_line; // the line this object had open last
};
