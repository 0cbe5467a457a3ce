#include "platform/FileStamp.h"

#include <algorithm>

#include <time.h>

#include <sys/stat.h>

namespace zyn
{
namespace
{
constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t Nanoseconds(const timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * kSecond + t.tv_nsec;
}
} // namespace

FileStamp FileStamp::Of(const std::filesystem::path& path)
{
    FileStamp stamp;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.m_exists = true;
    stamp.m_device = st.st_dev;
    stamp.m_inode = st.st_ino;
    stamp.m_size = st.st_size;
    stamp.m_modified = Nanoseconds(st.st_mtim);
    stamp.m_changed = Nanoseconds(st.st_ctim);
    return stamp;
}

std::int64_t FileStamp::Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

bool FileStamp::Settled(std::int64_t takenAfter) const
{
    if (!m_exists)
        return true;
    // The file system stamps a change with the kernel's clock as of its last
    // tick, cut to its own granularity: nanoseconds on today's file systems,
    // whole seconds (or two) on older ones, which show as change times
    // without a fraction. A change after the stamp shows once the clock has
    // surely gone past that tick; a few ticks allow for one taken late.
    static const std::int64_t kTicks = []
    {
        timespec tick{};
        ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
        return std::max<std::int64_t>(3 * Nanoseconds(tick), kSecond / 100);
    }();
    const std::int64_t granularity = m_changed % kSecond != 0 ? kTicks : 3 * kSecond;
    return takenAfter - m_changed > granularity;
}

} // namespace zyn
