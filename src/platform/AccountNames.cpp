/*
 * Turns numeric user and group ids into names through the reentrant lookups, each call with a
 * buffer of its own, so threads share no static result.
 */
#include "platform/AccountNames.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace zyn
{
namespace
{
// The buffer the reentrant lookups want: their own size where the system
// names one.
std::vector<char> LookupBuffer(int which)
{
    // sysconf() gives -1 where it names no limit; the buffer is then 16384 bytes.
    const long size = ::sysconf(which);
    return std::vector<char>(static_cast<std::size_t>(size > 0 ? size : 16384));
}
} // namespace

std::optional<std::string> UserNameOf(uid_t uid)
{
    std::vector<char> buffer = LookupBuffer(_SC_GETPW_R_SIZE_MAX);
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    // An id without an entry also returns 0, with `found` left null. The name points into
    // `buffer`, so it is copied out here.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::nullopt;
}

std::optional<std::string> GroupNameOf(gid_t gid)
{
    std::vector<char> buffer = LookupBuffer(_SC_GETGR_R_SIZE_MAX);
    struct group entry
    {
    };
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
        return found->gr_name;
    // A failed lookup and an unknown group look the same to the caller.
    return std::nullopt;
}
} // namespace zyn
