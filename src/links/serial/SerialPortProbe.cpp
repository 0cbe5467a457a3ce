#include "links/serial/SerialPortProbe.h"

#include "links/serial/SerialPortPath.h"
#include "platform/AccountNames.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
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
        case EBUSY: // opened exclusively by another program
            return SerialPortState::InUse;
        case EACCES:
        case EPERM:
            return SerialPortState::NoPermission;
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

std::string SerialPermissionText(const std::string& path)
{
    std::string text = "Permission denied opening " + path;
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return text;
    // The group owning the device.
    const std::optional<std::string> group = zyn::GroupNameOf(info.st_gid);
    if (!group || info.st_gid == 0)
        return text;
    // Group members only help when the group may read and write.
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return text;
    return text + ": join the group \"" + *group + "\" to use it (then log in again)";
}

std::string SerialOpenFailureText(int port, const std::string& path, int error)
{
    const std::string name = "COM" + std::to_string(port);
    if (path.empty())
        return name + " has no device: no serial device is numbered " + std::to_string(port) +
               " here, and the setting \"Serial Ports\"/\"" + name + "\" names none";
    if (error == EACCES || error == EPERM)
        return name + ": " + SerialPermissionText(path);
    std::string text = name + " is " + path + ": " + std::strerror(error);
    // The lock on the line is taken without waiting; another program has it.
    if (error == EWOULDBLOCK)
        text += " (another program holds the line)";
    return text;
}
} // namespace zyn
