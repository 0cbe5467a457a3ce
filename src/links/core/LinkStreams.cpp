#include "links/core/LinkStreams.h"

#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"

namespace zyn
{
std::unique_ptr<tostream> MakeLinkStream(tostream* log, const char* channel)
{
    if (log == nullptr)
        return std::make_unique<tostream>(channel);
    if (qv_streambuf* format = log->GetFormattingBuffer())
        return std::make_unique<tostream>(format);
    return std::make_unique<tostream>(log->rdbuf());
}

std::unique_ptr<tostream> MakeTraceStream(bool enabled, tostream* log, const char* channel)
{
    if (!enabled)
        return std::make_unique<tostream>();
    return MakeLinkStream(log, channel);
}

CString SeeChannelText(const char* channel)
{
    if (GetMessageBoxService().ShowsWindows())
        return CString::Formatted("\n\nPlease see \"%s\" output window for more information.", channel);
    return CString::Formatted("\n\nSee the \"%s\" lines above for more information.", channel);
}
} // namespace zyn
