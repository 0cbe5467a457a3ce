#pragma once

#include <QString>
#include <QtGlobal>

// A run nobody can see: on Qt's offscreen or minimal platform no window
// reaches a person (a run without a display starts on the offscreen one). Such
// a run answers every box as a batch run does and writes its texts to
// standard error, unless the variable below keeps the windows: tests that
// drive the program's windows offscreen set it.
namespace zyn::headless
{
inline constexpr const char* kKeepWindowsVariable = "ZYN_KEEP_WINDOWS";

// Whether the Qt platform `platformName` shows no window to a person.
bool ShowsNoWindow(const QString& platformName);

// Whether a run on the Qt platform `platformName` is headless; `keepWindows`
// is the variable's value (null when unset): set and not "0" keeps the
// windows.
bool IsHeadless(const QString& platformName, const char* keepWindows);

// The warnings with which those platforms say what they cannot do for a
// window ("This plugin does not support propagateSizeHints()"): nothing the
// user can act on, and there is one for nearly every window shown.
bool IsPlatformCapabilityWarning(QtMsgType type, const QString& message);

// From now on Qt's messages go to the handler installed before, without the
// platform-capability warnings (a run on such a platform, windows kept or not).
void QuietPlatformWarnings();
} // namespace zyn::headless
