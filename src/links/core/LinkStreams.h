#pragma once

#include "platform/CString.h"

#include <memory>

class tostream;

namespace zyn
{
// The error stream of a transport: over the log stream it was given (text and
// colours both reach the same place), or the named channel when it was given
// none.
std::unique_ptr<tostream> MakeLinkStream(tostream* log, const char* channel);
// The trace stream: like the error stream when tracing is on, else a stream
// that writes nothing.
std::unique_ptr<tostream> MakeTraceStream(bool enabled, tostream* log, const char* channel);
// The close of a box about a link that failed: where the lines of `channel`
// ("Serial Errors") say more. In the output window where there are windows;
// a run without them echoes the channel on standard error, just before the
// box's own text.
CString SeeChannelText(const char* channel);
} // namespace zyn
