/*
 * Puts what a save ran into, such as process ids, descriptors, owners and refusals, into words for
 * the user. The functions share no state; those that take a path ask the system afresh at each
 * call, so their answer holds for that moment only. The small texts serve the larger ones: process
 * lists name the writers, and owners' names go into reasons and remedies.
 */
#include "platform/settings/SaveTexts.h"

#include "platform/AccountNames.h"
#include "platform/settings/FileLease.h"
#include "platform/settings/ProcOpenFiles.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn
{
std::string SecondsText(std::uint32_t ms)
{
    // The tenth is cut, not rounded, and shown whenever milliseconds are left over: 40000 gives
    // "40", 690 gives "0.6", 1050 gives "1.0".
    return std::to_string(ms / 1000) + (ms % 1000 != 0 ? "." + std::to_string(ms % 1000 / 100) : "");
}

std::string ProcessesText(const std::vector<pid_t>& pids)
{
    std::string text = pids.size() == 1 ? "process " : "processes ";
    for (std::size_t i = 0; i < pids.size(); ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(pids[i]) +
                (pids[i] == ::getppid() ? ", which started this program" : "");
    return text;
}

std::optional<std::string> WriterOfTheFile(const std::filesystem::path& file)
{
    const KernelSays noWriter = NoOneWrites(file);
    // A clear yes spares the look at the processes; the kernel's other answers need it.
    if (noWriter == KernelSays::Yes)
        return std::nullopt;
    const std::optional<FileOpeners> openers = OpenersOf(file);
    if (!openers)
        return std::nullopt;
    std::vector<pid_t> writers = openers->writers;
    std::erase(writers, openers->self);
    if (!writers.empty())
        return " (" + ProcessesText(writers) + ")";
    // The kernel counts this program's own descriptors too.
    if (noWriter == KernelSays::No && openers->ownWriting.empty())
        return std::string();
    return std::nullopt;
}

std::string DescriptorsText(const std::vector<int>& fds)
{
    std::string text = fds.size() == 1 ? "descriptor " : "descriptors ";
    for (std::size_t i = 0; i < fds.size(); ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(fds[i]);
    return text;
}

std::string UserName(uid_t uid)
{
    return zyn::UserNameOf(uid).value_or("user " + std::to_string(uid));
}

std::string GroupName(gid_t gid)
{
    return zyn::GroupNameOf(gid).value_or("group " + std::to_string(gid));
}

std::string WhyNotWritable(const std::filesystem::path& file)
{
    // Only a refusal for lack of rights goes on: a missing file or another error gives no reason.
    // AT_EACCESS judges by the effective ids, as an open does, not by the real ones.
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM))
        return {};
    struct stat st
    {
    };
    if (::stat(file.c_str(), &st) != 0)
        return {};
    if (st.st_uid != ::geteuid())
        return "it belongs to " + UserName(st.st_uid);
    return "it is read-only";
}

std::string LeftLockRemedy(int refused, const std::filesystem::path& lock,
                           const std::filesystem::path& folder)
{
    constexpr const char* kNoHolder = "No program holds the lock: ";
    struct stat file
    {
    };
    struct stat dir
    {
    };
    const bool there = ::lstat(lock.c_str(), &file) == 0;
    // The order matters: past this test both structs are filled, as the names below need. Any
    // other refusal, or a folder without the sticky bit, gets the general advice.
    if (refused != EPERM || !there || ::stat(folder.c_str(), &dir) != 0 || !(dir.st_mode & S_ISVTX))
        return kNoHolder + (there ? "it belongs to " + UserName(file.st_uid) + "; " : std::string()) +
               "remove it as a user who may write in its folder.";
    std::vector<std::string> who = {"its owner (" + UserName(file.st_uid) + ")"};
    // Root is left out here because it is named below or is already the lock's owner. With three
    // different users the text reads "its owner (a), the folder's owner (b) or root".
    if (dir.st_uid != file.st_uid && dir.st_uid != 0)
        who.push_back("the folder's owner (" + UserName(dir.st_uid) + ")");
    if (file.st_uid != 0)
        who.emplace_back("root");
    std::string named = who.front();
    for (std::size_t i = 1; i < who.size(); ++i)
        named += (i + 1 == who.size() ? " or " : ", ") + who[i];
    return kNoHolder + named + " may remove it.";
}
} // namespace zyn
