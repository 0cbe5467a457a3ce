#include "platform/settings/FileStamp.h"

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

std::chrono::nanoseconds FileStamp::Tick() const
{
    // The file system stamps a change with the kernel's clock as of its last
    // tick, cut to its own granularity: a few ticks allow for one taken
    // late; three seconds for a file system that keeps two.
    static const std::chrono::nanoseconds kTicks = []
    {
        timespec tick{};
        ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
        return std::chrono::nanoseconds(std::max<std::int64_t>(3 * Nanoseconds(tick), kSecond / 100));
    }();
    return m_changed % kSecond != 0 ? kTicks : std::chrono::seconds(3);
}

std::string FileStamp::Text() const
{
    if (!m_exists)
        return "none";
    return std::to_string(m_device) + ' ' + std::to_string(m_inode) + ' ' + std::to_string(m_size) + ' ' +
           std::to_string(m_modified) + ' ' + std::to_string(m_changed);
}

bool FileStamp::SpeaksFor(Clock::time_point firstSeen, Clock::time_point readAfter) const
{
    // The change the stamp shows was made before it was first seen, so its
    // tick is over a tick later by any clock that runs at the same pace:
    // a change after that shows in the stamp.
    return !m_exists || readAfter - firstSeen > Tick();
}
} // namespace zyn
