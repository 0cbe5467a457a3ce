/*
 * Asks the kernel for pseudo-terminals until one comes up under a wanted path, then lets a test
 * see what arrives there and whether the terminal can be locked. Claim fills both descriptors, and
 * Received and CanLock work on them, so those two mean something only after Claim answered with an
 * empty string. When the number is not had in time, WhoHoldsTerminal looks through /proc so that
 * Claim's answer can say who has it.
 */
#include "support/OtherProgramsTerminal.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn::test
{
namespace
{
// The most terminals held at once on the way to the wanted number.
constexpr std::size_t kMaxHeld = 32;

// The number of a terminal under /dev/pts; -1 for another path.
long NumberOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // A path ending in '/' stops here, since strtol would read the empty rest as 0, which is a
    // terminal number too.
    if (slash == std::string::npos || slash + 1 == path.size())
        return -1;
    char* end = nullptr;
    const long number = std::strtol(path.c_str() + slash + 1, &end, 10);
    // The whole last part must be digits: "/dev/pts/7" gives 7, "/dev/pts/ptmx" gives -1.
    return *end == '\0' ? number : -1;
}

std::string UserName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A uid without an entry is no error to getpwuid_r: it returns 0 and leaves the result null,
    // so both are checked.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}
} // namespace

OtherProgramsTerminal::~OtherProgramsTerminal()
{
    for (const int fd : {m_slave, m_master})
        if (fd >= 0)
            ::close(fd);
}

std::string OtherProgramsTerminal::Claim(const std::string& path, std::chrono::seconds limit)
{
    const long wanted = NumberOf(path);
    std::vector<int> lower;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_slave < 0 && std::chrono::steady_clock::now() < end)
    {
        // Non-blocking, because Received reads this side until nothing is left; O_NOCTTY keeps the
        // terminal from becoming the test's controlling one.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128] = {};
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, name, sizeof name) != 0)
        {
            if (master >= 0)
                ::close(master);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (path == name)
        {
            m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (m_slave >= 0)
                m_master = master;
            else
                ::close(master);
            break;
        }
        // A hole below the number, which the kernel hands out first.
        if (const long got = NumberOf(name); got >= 0 && got < wanted)
        {
            // Kept open so that the kernel cannot hand the same number out again: with 3 and 5
            // free and 5 wanted, the first request gets 3 and the next one 5.
            lower.push_back(master);
            if (lower.size() < kMaxHeld)
                continue;
            // The /dev/pts may be the machine's own: past a few, the
            // terminals held would be missed by the programs beside the test.
            for (const int fd : lower)
                ::close(fd);
            return path + " is not had back: " + std::to_string(kMaxHeld) +
                   " lower numbers were free before it, as many terminals as the test holds to reach it";
        }
        ::close(master);
        // A higher number means the wanted one is still in use, so its holder gets a moment to let
        // go before the next request.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The lower numbers have done their work by now, whether the wanted one came or the time ran
    // out.
    for (const int fd : lower)
        ::close(fd);
    if (m_slave >= 0)
        return {};
    return path + " went to another program first: " + WhoHoldsTerminal(path);
}

std::size_t OtherProgramsTerminal::Received()
{
    char buffer[4096];
    // Ends when read finds nothing waiting and fails instead of blocking; the total carries on
    // from earlier calls.
    for (ssize_t got; (got = ::read(m_master, buffer, sizeof buffer)) > 0;)
        m_received += static_cast<std::size_t>(got);
    return m_received;
}

bool OtherProgramsTerminal::CanLock() const
{
    // LOCK_NB makes a lock held through another opening of the terminal show as a failure instead
    // of a wait. A lock that is had is let go at once, so asking changes nothing.
    if (::flock(m_slave, LOCK_EX | LOCK_NB) != 0)
        return false;
    ::flock(m_slave, LOCK_UN);
    return true;
}

std::string WhoHoldsTerminal(const std::string& path)
{
    namespace fs = std::filesystem;
    struct stat terminal{};
    if (::stat(path.c_str(), &terminal) != 0)
        return "no terminal is there now";
    std::string holders;
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error))
    {
        const std::string pid = process.path().filename().string();
        // Entries that are not all digits are no processes, and this process is left out because
        // it may have the terminal open itself.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid()))
            continue;
        std::error_code unreadable; // another user's program, or one that ended meanwhile
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", unreadable))
        {
            std::error_code gone;
            // A link that cannot be read gives an empty path, which does not match.
            if (fs::read_symlink(fd.path(), gone) != path)
                continue;
            std::string command;
            std::getline(std::ifstream(process.path() / "comm"), command);
            holders += (holders.empty() ? "" : ", ") + pid + " (" + command + ")";
            // One match is enough: a program is named once, however many of its descriptors are on
            // the terminal.
            break;
        }
    }
    return "it is user " + UserName(terminal.st_uid) + "'s, open in " +
           (holders.empty() ? std::string("no program this user may look into") : "program " + holders);
}
} // namespace zyn::test
