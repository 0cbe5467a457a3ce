#pragma once

#include <string>

namespace zyn::usb
{
// The USB layers' last error of this process: a text of at most 1023
// characters and a status. The broker hands both to the process whose request
// failed, so the owner's layer errors read the same everywhere.
void SetLastError(const std::string& text, int status = -1);
// The text of a system error number, the number becoming the status.
void SetLastSystemError(int errorNumber);
void ClearLastError();
std::string LastErrorText();
int LastStatus();

// The layers' diagnostic lines (the debugger output of the original): at most
// 256 bytes each; a longer line is cut, ends in a line feed and is followed by
// a note that it was cut. They go to the "zyn.usb" logging category, silent
// unless enabled through QT_LOGGING_RULES.
void DebugTrace(const std::string& line);
// The cut applied by DebugTrace, for its own sake.
std::string CutDebugLine(const std::string& line);
} // namespace zyn::usb
