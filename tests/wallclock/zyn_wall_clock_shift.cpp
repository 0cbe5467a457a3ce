// A wall clock set off from the kernel's, for one process: preloaded, it adds
// ZYN_WALL_CLOCK_SHIFT_MS milliseconds (negative: behind) to every reading of
// the wall clock the process makes through the C library, while the kernel
// keeps measuring absolute wall-clock deadlines (sem_timedwait,
// pthread_cond_timedwait, timerfd with an absolute time) on its own. A
// deadline taken from a reading that is D behind ends D early, one taken from
// a reading D ahead ends D late: just what a step of the wall clock between
// taking a deadline and reaching it does (NTP just after boot, a user setting
// the time). The monotonic clock is left alone, so code that waits on it is
// not affected at all.
//
//   LD_PRELOAD=libzyn_wall_clock_shift.so ZYN_WALL_CLOCK_SHIFT_MS=-10000 program
//
// Readings shifted: clock_gettime with CLOCK_REALTIME, CLOCK_REALTIME_COARSE
// and CLOCK_TAI, gettimeofday, time and timespec_get. Built without the
// sanitizers, so it serves any program; a sanitizer build wants its runtime
// first among the libraries and must be told not to check that
// (ASAN_OPTIONS=verify_asan_link_order=0), or be given its runtime first in
// LD_PRELOAD.

#include "platform/Numbers.h"

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

// Only the C library's names are seen from outside (the rest is built hidden).
#define ZYN_SHIFTED __attribute__((visibility("default")))

namespace
{
constexpr std::int64_t kNanosPerSecond = 1000000000;

std::int64_t ShiftNanos()
{
    static const std::int64_t shift = []
    {
        const char* text = std::getenv("ZYN_WALL_CLOCK_SHIFT_MS");
        return text == nullptr ? 0 : static_cast<std::int64_t>(zyn::StrToL(text, nullptr, 10)) * 1000000;
    }();
    return shift;
}

bool IsWallClock(clockid_t clock)
{
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE || clock == CLOCK_TAI;
}

void Shift(timespec& ts)
{
    const std::int64_t nanos =
        static_cast<std::int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec + ShiftNanos();
    std::int64_t seconds = nanos / kNanosPerSecond;
    std::int64_t rest = nanos % kNanosPerSecond;
    if (rest < 0)
    {
        rest += kNanosPerSecond;
        --seconds;
    }
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest);
}

template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using ClockGettime = int (*)(clockid_t, timespec*);
using TimespecGet = int (*)(timespec*, int);
using GetTimeOfDay = int (*)(timeval*, void*);

// The C library's own reading, through clock_gettime of the next library.
int RealClockGettime(clockid_t clock, timespec* ts)
{
    static const ClockGettime next = Next<ClockGettime>("clock_gettime");
    return next(clock, ts);
}
} // namespace

extern "C" ZYN_SHIFTED int clock_gettime(clockid_t clock, timespec* ts) noexcept
{
    const int result = RealClockGettime(clock, ts);
    if (result == 0 && IsWallClock(clock))
        Shift(*ts);
    return result;
}

extern "C" ZYN_SHIFTED int gettimeofday(timeval* tv, void* zone) noexcept
{
    static const GetTimeOfDay next = Next<GetTimeOfDay>("gettimeofday");
    const int result = next(tv, zone);
    if (result == 0)
    {
        timespec ts{tv->tv_sec, tv->tv_usec * 1000};
        Shift(ts);
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = ts.tv_nsec / 1000;
    }
    return result;
}

extern "C" ZYN_SHIFTED time_t time(time_t* out) noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out != nullptr)
        *out = ts.tv_sec;
    return ts.tv_sec;
}

extern "C" ZYN_SHIFTED int timespec_get(timespec* ts, int base) noexcept
{
    static const TimespecGet next = Next<TimespecGet>("timespec_get");
    const int result = next(ts, base);
    if (result == TIME_UTC)
        Shift(*ts);
    return result;
}
