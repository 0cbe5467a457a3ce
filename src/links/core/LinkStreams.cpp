#include "links/core/LinkStreams.h"

#include "log/streams/tostream.h"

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
} // namespace zyn
