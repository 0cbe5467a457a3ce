#include "links/serial/CSerial.h"

#include "links/core/LinkTransactionGate.h"
#include "links/serial/SerialCustomBaud.h"
#include "links/serial/SerialPortPath.h"
#include "links/serial/SerialPortProbe.h"
#include "links/serial/TerminalNode.h"
#include "log/streams/tostream.h"
#include "platform/CString.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// The one port of the process, shared by every CSerial.
struct SharedPort
{
    int fd = -1;
    int number = 0;
    CSerial::Line line; // what is open
    int useCount = 0;
    // Counts the devices lost while open: the objects that had joined the
    // port before a loss are no longer open, and their Close must not count
    // down a port opened since.
    unsigned losses = 0;
    // One transaction at a time on the line, whichever link object runs it.
    zyn::LinkTransactionGate gate;
};

SharedPort& Port()
{
    static SharedPort port;
    return port;
}

void ClosePort()
{
    SharedPort& port = Port();
    if (port.fd >= 0)
    {
        // Give up the exclusive claim before closing: the line may stay open
        // elsewhere (a peer keeping it alive) and must be openable again.
        ::ioctl(port.fd, TIOCNXCL);
        ::flock(port.fd, LOCK_UN);
        ::close(port.fd);
    }
    port.fd = -1;
    port.number = 0;
    port.line = CSerial::Line{};
}

speed_t StandardSpeed(int baud)
{
    switch (baud)
    {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    default: return B0;
    }
}

bool Writes(tostream* stream)
{
    return stream != nullptr && !IsNullStream(*stream);
}

// The device numbers of the pseudo-terminals' slave sides (the kernel's
// UNIX98 slave majors, 136 to 143).
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;

// The node `path` names, or the one open on `fd`; none when it cannot be
// looked at.
std::optional<struct stat> NodeAt(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? std::optional(st) : std::nullopt;
}

std::optional<struct stat> NodeOpenOn(int fd)
{
    struct stat st
    {
    };
    return ::fstat(fd, &st) == 0 ? std::optional(st) : std::nullopt;
}

bool IsPseudoTerminal(const struct stat& st)
{
    return S_ISCHR(st.st_mode) && major(st.st_rdev) >= kFirstPtySlaveMajor &&
           major(st.st_rdev) < kFirstPtySlaveMajor + kPtySlaveMajors;
}

// The errors with which a terminal answers once its device has gone: an
// unplugged adapter or a pseudo-terminal whose other side closed is hung up
// and fails every call with EIO; some drivers say ENODEV or ENXIO.
bool DeviceGone(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO;
}
} // namespace

CSerial::~CSerial()
{
    Close();
    m_trace = nullptr;
    m_errors = nullptr;
}

int CSerial::UseCount()
{
    return Port().useCount;
}

bool CSerial::IsOpened() const
{
    return m_opened && (m_debug == 2 || m_losses == Port().losses);
}

void CSerial::CheckDevice(int error)
{
    SharedPort& shared = Port();
    if (!DeviceGone(error) || shared.fd < 0 || !IsOpened())
        return;
    // Keeping the descriptor would keep the lock and the dead line: the
    // path could not be opened again by anyone, this process included.
    if (Writes(m_errors))
        *m_errors << LogError << "Lost COM" << shared.number << ":, lastError: " << error << ".  Port closed."
                  << std::endl
                  << LogNormal;
    ClosePort();
    shared.useCount = 0;
    ++shared.losses;
}

bool CSerial::Reported(const Failure& failure)
{
    if (m_reported == failure)
        return true;
    m_reported = failure;
    return false;
}

int CSerial::OpenPortNumber()
{
    return Port().number;
}

zyn::LinkTransactionGate& CSerial::LineGate()
{
    return Port().gate;
}

bool CSerial::MayOpen(const std::string& path, const std::optional<struct stat>& found) const
{
    if (!m_line || !m_line->node || m_line->path != path)
        return true;
    return found && m_line->node->Is(*found);
}

bool CSerial::RefuseOtherLine(int port, const std::string& path)
{
    m_repeated = Reported({port, Refusal::OtherLine, ENODEV});
    if (!m_repeated && Writes(m_errors))
        *m_errors
            << LogError << "Cannot open COM" << port << ":, lastError: " << ENODEV << ".  Open failed."
            << std::endl
            << "COM" << port << " is " << path
            << ": not the pseudo-terminal this link had open (that one has gone, and its number may now "
               "be another program's terminal), so it is not opened. Start the board's program again, "
               "point \"Serial Ports\"/\"COM"
            << port << "\" at its terminal and open the link anew (close and reopen its window)." << std::endl
            << LogNormal;
    return false;
}

void CSerial::Trace(const char* text)
{
    if (Writes(m_trace))
        *m_trace << text << std::endl;
}

void CSerial::SetDebug(int mode, tostream* trace, tostream* errors)
{
    m_debug = mode;
    m_trace = trace;
    m_errors = errors;
    if (mode != 0 && Writes(m_trace))
        *m_trace << LogBold << "Debug mode: " << LogPlain << mode << std::endl;
}

void CSerial::SetBufferSizes(int in, int out)
{
    if (Writes(m_trace))
        *m_trace << "CSerial::SetBufferSizes(" << in << ", " << out << ")" << std::endl;
    m_inputSize = in;
    m_outputSize = out;
}

void CSerial::SetTimeouts(int readMs, int writeMs)
{
    if (Writes(m_trace))
        *m_trace << "CSerial::SetTimeouts(" << readMs << ", " << writeMs << ")" << std::endl;
    m_readTimeout = readMs;
    m_writeTimeout = writeMs;
}

bool CSerial::Configure(int fd, int baud, int parity, int dataBits, int stopBits, int rts, int cts, int& error)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
    {
        error = errno;
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;

    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    switch (dataBits)
    {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }

    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    switch (parity)
    {
    case 1: tio.c_cflag |= PARENB | PARODD; break;          // odd
    case 2: tio.c_cflag |= PARENB; break;                   // even
    case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break; // mark
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;          // space
    default: break;
    }

    // One and a half stop bits do not exist here; two is the nearest.
    if (stopBits == 0)
        tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    else
        tio.c_cflag |= CSTOPB;

    if ((rts & 3) == 2 || (cts & 1) != 0)
        tio.c_cflag |= CRTSCTS;
    else
        tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);

    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    const speed_t speed = StandardSpeed(baud);
    if (speed != B0)
        ::cfsetspeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
    {
        error = errno;
        return false;
    }
    if (speed == B0)
    {
        // 14400, 56000 and other rates outside the table.
        error = zyn::SetCustomBaud(fd, baud);
        if (error != 0)
            return false;
    }

    // RTS line: modem-control requests fail on lines without modem signals
    // (a pseudo-terminal); that is worth a trace line, not a failed open.
    int rtsBit = TIOCM_RTS;
    if ((rts & 3) == 1 && ::ioctl(fd, TIOCMBIS, &rtsBit) != 0)
        Trace(CString::Formatted("RTS line not available on this port (errno %d)", errno));
    else if ((rts & 3) == 0 && ::ioctl(fd, TIOCMBIC, &rtsBit) != 0)
        Trace(CString::Formatted("RTS line not available on this port (errno %d)", errno));
    else if ((rts & 3) == 3)
        Trace("RTS toggle control is not available; ignored");
    return true;
}

bool CSerial::Open(int port, int baud, int parity, int dataBits, int stopBits, int rts, int cts)
{
    if (Writes(m_trace))
        *m_trace << "CSerial::Open(" << port << ", " << baud << ", " << parity << ", " << dataBits << ", "
                 << stopBits << ", " << rts << ", " << cts << ")" << std::endl;
    if (IsOpened())
        return true;
    m_opened = false; // joined a port whose device has gone since

    const char* note = "";
    if (m_debug == 2)
    {
        note = ", debug no i/o";
    }
    else
    {
        SharedPort& shared = Port();
        bool openedHere = false;
        if (shared.fd < 0)
        {
            const std::string path = zyn::SerialPortPath(port);
            // Not even opened when it is not the terminal this object had:
            // opening is what would take another program's line.
            if (!path.empty() && !MayOpen(path, NodeAt(path)))
                return RefuseOtherLine(port, path);
            int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            int error = path.empty() ? ENOENT : (fd < 0 ? errno : 0);
            Line opened{path, nullptr};
            if (fd >= 0)
            {
                // What was opened, not what the path named a moment ago.
                const std::optional<struct stat> node = NodeOpenOn(fd);
                if (!MayOpen(path, node))
                {
                    ::close(fd);
                    return RefuseOtherLine(port, path);
                }
                // A pseudo-terminal's node is held from now on: it is what
                // tells this terminal from the next one at its number.
                if (node && IsPseudoTerminal(*node))
                {
                    opened.node = TerminalNode::Hold(fd, path, error);
                    if (!opened.node)
                    {
                        ::close(fd);
                        fd = -1;
                    }
                }
            }
            if (fd >= 0)
            {
                // The lock stops anyone who holds the line, root included;
                // TIOCEXCL then keeps later openers out, except root. In
                // that order: the exclusive flag stays with the terminal
                // until its last close, so set by an attempt that did not
                // get the lock it would shut out the program holding the
                // line, and this one's next attempt too.
                if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                {
                    error = errno;
                    ::close(fd);
                    fd = -1;
                }
                else
                {
                    ::ioctl(fd, TIOCEXCL);
                }
            }
            if (fd < 0)
            {
                m_repeated = Reported({port, Refusal::Device, error});
                if (!m_repeated && Writes(m_errors))
                {
                    *m_errors << LogError << "Cannot open COM" << port << ":, lastError: " << error
                              << ".  Open failed." << std::endl;
                    // The number alone does not tell a user why: the device
                    // and the system's reason follow (for missing group
                    // rights, the usual cause on a fresh machine, the group
                    // to join).
                    *m_errors << zyn::SerialOpenFailureText(port, path, error) << std::endl;
                    *m_errors << LogNormal;
                }
                return false;
            }
            shared.fd = fd;
            shared.number = port;
            shared.line = opened;
            openedHere = true;
        }
        else if (shared.number == port && !MayOpen(shared.line.path, NodeOpenOn(shared.fd)))
        {
            // Another object opened a new terminal under the path meanwhile.
            return RefuseOtherLine(port, shared.line.path);
        }
        else if (shared.number != port)
        {
            m_repeated = Reported({port, Refusal::OtherPort, shared.number});
            if (!m_repeated && Writes(m_errors))
                *m_errors << LogError << "Open failed: requested port (COM" << port
                          << ") doesn't match already opened port (COM" << shared.number << ")" << std::endl
                          << LogNormal;
            return false;
        }

        int error = 0;
        if (!Configure(shared.fd, baud, parity, dataBits, stopBits, rts, cts, error))
        {
            m_repeated = Reported({port, Refusal::Settings, error});
            // As for a port that does not open: the device and the system's
            // reason (a file that is no terminal: "Inappropriate ioctl for
            // device").
            if (!m_repeated && Writes(m_errors))
                *m_errors << LogError << "SetCommState failed, lastError: " << error << ".  Open failed."
                          << std::endl
                          << zyn::SerialOpenFailureText(port, shared.line.path, error) << std::endl
                          << LogNormal;
            // Only a port this call opened is closed: others may be using it.
            if (openedHere)
                ClosePort();
            return false;
        }
        // Buffer sizes are the kernel's here; the request is only traced.
        if (Writes(m_trace))
            *m_trace << "SetupComm(" << m_inputSize << ", " << m_outputSize << ") has no effect on this system"
                     << std::endl;
        ++shared.useCount;
        m_losses = shared.losses;
        m_line = shared.line;
    }

    if (Writes(m_trace))
        *m_trace << "Open successful (useCount:" << Port().useCount << note << ")" << std::endl;
    m_reported.reset();
    m_repeated = false;
    m_baud = baud;
    m_opened = true;
    m_break = false;
    return true;
}

bool CSerial::Close()
{
    if (m_debug != 0 && Writes(m_trace))
        *m_trace << "CSerial::Close(), open:" << (IsOpened() ? 1 : 0) << std::endl;
    if (m_debug != 2 && IsOpened())
    {
        SharedPort& shared = Port();
        if (shared.useCount > 0 && --shared.useCount == 0)
            ClosePort();
    }
    m_opened = false;
    if (m_debug != 0 && Writes(m_trace))
        *m_trace << "Close successful (useCount:" << Port().useCount << ")" << std::endl;
    return true;
}

int CSerial::WriteCommByte(std::uint8_t byte)
{
    const int fd = Port().fd;
    for (;;)
    {
        const ssize_t n = ::write(fd, &byte, 1);
        if (n == 1)
            return 1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
        {
            CheckDevice(errno);
            return 0; // a failed write is not a written byte
        }
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, m_writeTimeout);
        if (ready <= 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return 0;
    }
}

int CSerial::SendData(const std::uint8_t* data, int len)
{
    if (m_debug != 0 && Writes(m_trace))
    {
        CString bytes;
        for (int i = 0; i < len; ++i)
            bytes.AppendFormat(" %02x", data[i]);
        *m_trace << "CSerial::SendData({" << bytes << "}, " << len << ")" << std::endl;
    }
    if (m_debug == 2)
        return len;
    if (!IsOpened() || Port().fd < 0)
        return 0;
    int written = 0;
    while (written < len && WriteCommByte(data[written]) == 1)
        ++written;
    if (Writes(m_trace))
        *m_trace << "\t\t(wrote " << written << " bytes)" << std::endl;
    return written;
}

int CSerial::ReadDataWaiting()
{
    if (m_debug == 2)
        return 255;
    if (!IsOpened() || Port().fd < 0)
        return 0;
    int count = 0;
    if (::ioctl(Port().fd, TIOCINQ, &count) != 0)
    {
        CheckDevice(errno);
        return 0;
    }
    if (count != 0 && Writes(m_trace))
        *m_trace << "CSerial::ReadDataWaiting() - " << count << " bytes waiting" << std::endl;
    return count;
}

int CSerial::ReadData(std::uint8_t* buf, int len)
{
    if (Writes(m_trace))
        *m_trace << "CSerial::ReadData(buffer, " << len << ")" << std::endl;
    if (m_debug == 2)
    {
        std::fill(buf, buf + std::max(len, 0), std::uint8_t{0});
        return len;
    }
    int got = 0;
    if (IsOpened() && Port().fd >= 0 && len > 0)
    {
        int waiting = 0;
        if (::ioctl(Port().fd, TIOCINQ, &waiting) != 0)
        {
            CheckDevice(errno);
        }
        else if (waiting > 0)
        {
            const int want = std::min(waiting, len);
            ssize_t n;
            do
                n = ::read(Port().fd, buf, static_cast<std::size_t>(want));
            while (n < 0 && errno == EINTR);
            if (n < 0)
                CheckDevice(errno);
            got = n > 0 ? static_cast<int>(n) : 0;
        }
    }
    if (m_debug != 0 && Writes(m_trace))
    {
        CString bytes;
        for (int i = 0; i < got; ++i)
            bytes.AppendFormat(" %02x", buf[i]);
        *m_trace << "\t\t(read " << got << " bytes {" << bytes << "})" << std::endl;
    }
    return got;
}

void CSerial::SetBreak()
{
    Trace("CSerial::SetBreak()");
    if (m_debug == 2)
    {
        m_break = true;
        return;
    }
    m_break = IsOpened() && Port().fd >= 0 && ::ioctl(Port().fd, TIOCSBRK) == 0;
    if (!m_break && IsOpened())
        CheckDevice(errno);
}

bool CSerial::ClearBreak()
{
    Trace("CSerial::ClearBreak()");
    if (m_debug != 2 && !(IsOpened() && Port().fd >= 0 && ::ioctl(Port().fd, TIOCCBRK) == 0))
    {
        if (IsOpened())
            CheckDevice(errno);
        return false;
    }
    m_break = false;
    return true;
}

void CSerial::Flush()
{
    Trace("CSerial::Flush()");
    if (m_debug == 2)
        return;
    std::uint8_t scratch[128];
    for (int waiting = ReadDataWaiting(); waiting != 0; waiting = ReadDataWaiting())
    {
        if (ReadData(scratch, std::min(waiting, 128)) == 0)
            break; // counted but unreadable: do not spin
    }
}
