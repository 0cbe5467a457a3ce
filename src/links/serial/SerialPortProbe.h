#pragma once

#include <string>

namespace zyn
{
// What a look at a COM port finds, for the port list of the communications
// page.
enum class SerialPortState
{
    Free,     // it opened: the port is there and nobody holds it
    NotFound, // no device behind the number
    InUse,    // somebody holds it
    NoPermission, // the device is there, but this user may not open it
    Unknown,  // it failed for another reason
    NotAPort, // the mapped file is no terminal device: not listed at all
};

// Looks at COM port `port` (1-based, mapped to a device as SerialPortPath
// does). The device is opened without becoming our controlling terminal and
// without waiting for carrier, its line settings are never changed, and it is
// closed again at once. A port held through CSerial (here or in another
// process) shows as in use through its lock.
SerialPortState ProbeSerialPort(int port);
// The same for a device file.
SerialPortState ProbeSerialDevice(const std::string& path);

// Why the user may not open a device, for the page and the log: names the
// group to join when the device belongs to "dialout" (or any group other
// than the user's own), since that is the usual cure on Linux.
std::string SerialPermissionText(const std::string& path);

// Why COM port `port` did not open, for the line after "Cannot open COMn:,
// lastError: e": the device behind the number and the system's text for
// `error` ("COM1 is /dev/ttyUSB0: No such file or directory"), or that no
// device stands behind the number at all (`path` empty). The bare error
// number tells a user nothing.
std::string SerialOpenFailureText(int port, const std::string& path, int error);
} // namespace zyn
