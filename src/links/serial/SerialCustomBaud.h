#pragma once

namespace zyn
{
// Sets an arbitrary bit rate on an open terminal (termios2 with BOTHER),
// for the rates the standard speed table lacks (14400, 56000). Returns 0 or
// the errno.
int SetCustomBaud(int fd, int baud);
} // namespace zyn
