#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zyn
{
// Wall-clock time in seconds since 1 January 1970 UTC: what the time
// functions of expressions and the autolock test's file names and seeds read.
// Tests put a fixed time in its place.
class CalendarClock
{
public:
    virtual ~CalendarClock() = default;
    virtual std::int64_t Now() = 0;
};

// The system's calendar time.
class SystemCalendarClock final : public CalendarClock
{
public:
    std::int64_t Now() override;
};

// The process-wide calendar clock: the system's unless an override is alive.
CalendarClock& GetCalendarClock();

// The local time of `seconds` formatted with strftime codes in the C locale
// (English day and month names whatever the desktop uses), into a buffer of
// `bufferSize` characters. False, with `out` empty, when the text does not
// fit (bufferSize - 1 characters at most) or the time has no local form.
bool FormatLocalTime(std::int64_t seconds, const char* format, std::string& out,
                     std::size_t bufferSize = 128);

// Makes `clock` the process-wide calendar clock for its lifetime. Overrides
// nest.
class CalendarClockOverride
{
public:
    explicit CalendarClockOverride(CalendarClock& clock);
    ~CalendarClockOverride();
    CalendarClockOverride(const CalendarClockOverride&) = delete;
    CalendarClockOverride& operator=(const CalendarClockOverride&) = delete;

private:
    CalendarClock* m_previous;
};
} // namespace zyn
