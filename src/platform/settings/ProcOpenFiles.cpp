#include "platform/settings/ProcOpenFiles.h"

#include "platform/settings/ProcLocks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace zyn
{
namespace
{
struct ProcDirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using ProcDir = std::unique_ptr<DIR, ProcDirCloser>;

// The number a /proc entry's name is, or nullopt for any other name.
template <typename Number> std::optional<Number> ProcNumber(std::string_view name)
{
    Number number{};
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc{} || end != name.data() + name.size() || name.empty())
        return std::nullopt;
    return number;
}

// The inode the kernel gives the machine's first pid namespace; every other
// namespace has another.
constexpr std::string_view kFirstPidNamespace = "pid:[4026531836]";

// This process's number in the /proc mounted here, which is not getpid()'s
// where /proc belongs to a pid namespace above this process's; 0 where it
// cannot be told.
pid_t SelfInProc()
{
    char link[32];
    const ssize_t length = ::readlink("/proc/self", link, sizeof link);
    if (length <= 0)
        return 0;
    return ProcNumber<pid_t>(std::string_view(link, static_cast<size_t>(length))).value_or(0);
}

bool InFirstPidNamespace()
{
    char link[64];
    const ssize_t length = ::readlink("/proc/self/ns/pid", link, sizeof link);
    return length > 0 && std::string_view(link, static_cast<size_t>(length)) == kFirstPidNamespace;
}

// Whether a process whose descriptors could not be read holds no files at all:
// it ended meanwhile, is a zombie, or is a kernel thread (PF_KTHREAD among the
// flags /proc/<pid>/stat gives, the 9th field).
bool HoldsNoFiles(pid_t pid)
{
    const std::optional<std::string> fields = ProcStatFields(pid);
    if (!fields)
        return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
    std::istringstream words(*fields);
    std::string state;
    long long ppid = 0, group = 0, session = 0, tty = 0, foreground = 0;
    unsigned long flags = 0;
    if (!(words >> state >> ppid >> group >> session >> tty >> foreground >> flags))
        return false;
    constexpr unsigned long kKernelThread = 0x00200000;
    return state == "Z" || state == "X" || (flags & kKernelThread) != 0;
}

// The access mode of descriptor `fd` of the process whose /proc folder is
// `process`, as its fdinfo's "flags:" (octal) gives it, or -1 where it cannot
// be read.
int AccessMode(const std::string& process, const char* fd)
{
    std::ifstream info(process + "/fdinfo/" + fd);
    for (std::string line; std::getline(info, line);)
    {
        if (!line.starts_with("flags:"))
            continue;
        const auto digits = line.find_first_not_of(" \t", 6);
        if (digits == std::string::npos)
            return -1;
        unsigned flags = 0;
        const auto [end, error] = std::from_chars(line.data() + digits, line.data() + line.size(), flags, 8);
        return error == std::errc{} ? static_cast<int>(flags & O_ACCMODE) : -1;
    }
    return -1;
}

enum class Holds
{
    Nothing,
    ForReading,
    ForWriting,
    Unreadable,
};

// What `pid` holds of the file: its descriptors are looked at through their
// links in /proc/<pid>/fd, which reaches the file without opening it, with
// the attributes the kernel holds (a file on a hung mount answers at once).
// A descriptor that could be listed but not looked at (not closed: its
// process changed its rights meanwhile, or the system refused) leaves the
// process unread, unless another of its descriptors writes the file. Its
// descriptors that write the file go to `writing`, when given.
Holds WhatProcessHolds(pid_t pid, dev_t device, ino_t inode, std::vector<int>* writing)
{
    const std::string process = "/proc/" + std::to_string(pid);
    const int fdFolder = ::open((process + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder < 0)
        return errno == ENOENT || HoldsNoFiles(pid) ? Holds::Nothing : Holds::Unreadable;
    const ProcDir fds(::fdopendir(fdFolder));
    if (!fds)
    {
        ::close(fdFolder);
        return Holds::Unreadable;
    }
    Holds holds = Holds::Nothing;
    bool unexamined = false;
    while (const dirent* entry = ::readdir(fds.get()))
    {
        if (entry->d_name[0] == '.')
            continue;
        struct statx target
        {
        };
        if (::statx(fdFolder, entry->d_name, AT_STATX_DONT_SYNC, STATX_INO, &target) != 0)
        {
            unexamined = unexamined || errno != ENOENT; // ENOENT: closed meanwhile
            continue;
        }
        if (::makedev(target.stx_dev_major, target.stx_dev_minor) != device || target.stx_ino != inode)
            continue;
        // A descriptor whose flags cannot be read (closed meanwhile) is taken
        // for a writer's: the file is not judged quiet on a guess.
        const int mode = AccessMode(process, entry->d_name);
        if (mode == O_RDONLY)
            holds = std::max(holds, Holds::ForReading);
        else if (!writing)
            return Holds::ForWriting;
        else
        {
            holds = Holds::ForWriting;
            if (const auto fd = ProcNumber<int>(entry->d_name))
                writing->push_back(*fd);
        }
    }
    return unexamined && holds != Holds::ForWriting ? Holds::Unreadable : holds;
}
} // namespace

FileOpeners OpenersOf(dev_t device, ino_t inode)
{
    FileOpeners openers;
    const ProcDir proc(::opendir("/proc"));
    if (!proc)
        return openers;
    openers.wholeMachine = InFirstPidNamespace();
    // Where /proc hides other users' processes (hidepid), even the first
    // process is not listed to an ordinary user.
    openers.everyProcessRead = ::access("/proc/1", F_OK) == 0;
    const pid_t self = openers.self = SelfInProc();
    while (const dirent* entry = ::readdir(proc.get()))
    {
        const auto pid = ProcNumber<pid_t>(entry->d_name);
        if (!pid)
            continue;
        switch (WhatProcessHolds(*pid, device, inode, *pid == self ? &openers.ownWriting : nullptr))
        {
        case Holds::Nothing:
            break;
        case Holds::ForReading:
            openers.readers.push_back(*pid);
            break;
        case Holds::ForWriting:
            openers.writers.push_back(*pid);
            break;
        case Holds::Unreadable:
            openers.everyProcessRead = false;
            break;
        }
    }
    std::ranges::sort(openers.readers);
    std::ranges::sort(openers.writers);
    std::ranges::sort(openers.ownWriting);
    return openers;
}

std::optional<FileOpeners> OpenersOf(const std::filesystem::path& file)
{
    struct stat status
    {
    };
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return OpenersOf(status.st_dev, status.st_ino);
}

std::vector<int> OwnDescriptorsWriting(const std::filesystem::path& file)
{
    std::vector<int> own;
    struct stat status
    {
    };
    const pid_t self = SelfInProc();
    if (self != 0 && ::stat(file.c_str(), &status) == 0)
        WhatProcessHolds(self, status.st_dev, status.st_ino, &own);
    std::ranges::sort(own);
    return own;
}

bool ParentWrites(const std::filesystem::path& file)
{
    struct stat status
    {
    };
    const pid_t parent = ::getppid();
    // Its number in /proc is getppid()'s only where /proc is this process's own namespace's.
    if (parent <= 1 || SelfInProc() != ::getpid() || ::stat(file.c_str(), &status) != 0)
        return false;
    return WhatProcessHolds(parent, status.st_dev, status.st_ino, nullptr) == Holds::ForWriting;
}
} // namespace zyn
