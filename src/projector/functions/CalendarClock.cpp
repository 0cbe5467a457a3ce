#include "projector/functions/CalendarClock.h"

#include "platform/CLocale.h"

#include <ctime>
#include <vector>

namespace zyn
{
namespace
{
SystemCalendarClock g_system;
CalendarClock* g_clock = &g_system;
} // namespace

std::int64_t SystemCalendarClock::Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool FormatLocalTime(std::int64_t seconds, const char* format, std::string& out, std::size_t bufferSize)
{
    out.clear();
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local) || bufferSize == 0)
        return false;
    std::vector<char> buffer(bufferSize);
    const std::size_t length = strftime_l(buffer.data(), buffer.size(), format, &local, CLocale());
    if (length == 0)
        return false;
    out.assign(buffer.data(), length);
    return true;
}

CalendarClock& GetCalendarClock()
{
    return *g_clock;
}

CalendarClockOverride::CalendarClockOverride(CalendarClock& clock) : m_previous(g_clock)
{
    g_clock = &clock;
}

CalendarClockOverride::~CalendarClockOverride()
{
    g_clock = m_previous;
}
} // namespace zyn
