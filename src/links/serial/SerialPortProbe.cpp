#include "links/serial/SerialPortProbe.h"

#include "links/serial/SerialPortPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn
{
SerialPortState ProbeSerialPort(int port)
{
    const std::string path = SerialPortPath(port);
    return path.empty() ? SerialPortState::NotFound : ProbeSerialDevice(path);
}

SerialPortState ProbeSerialDevice(const std::string& path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? SerialPortState::NotFound : SerialPortState::Unknown;
    // A setting may name any file; only terminal devices are ports.
    if (!S_ISCHR(info.st_mode))
        return SerialPortState::NotAPort;

    // No TIOCEXCL here: the probe must leave the device exactly as it found
    // it, and exclusive mode would outlive this descriptor while another
    // program holds the port open.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        switch (errno)
        {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case EIO: // a device node without hardware behind it (an absent UART)
            return SerialPortState::NotFound;
        case EBUSY:  // opened exclusively by another program
        case EACCES: // not ours to open: to the user it is as good as taken
        case EPERM:
            return SerialPortState::InUse;
        default:
            return SerialPortState::Unknown;
        }
    }
    SerialPortState state = SerialPortState::Free;
    // The serial transports hold an exclusive lock while they use a port.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        state = errno == EWOULDBLOCK ? SerialPortState::InUse : SerialPortState::Unknown;
    else
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return state;
}
} // namespace zyn
