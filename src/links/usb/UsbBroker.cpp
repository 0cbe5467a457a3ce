// The cross-process USB broker over shared memory: see ZynUsb.h.
//
// Every process maps one shared object holding a robust, recursive,
// process-shared mutex (the request lock), a completion semaphore and the
// request record. The owner serves the requests of the other processes:
// a requester writes the record under the lock, sends the request's number as
// a datagram to the owner's Unix socket and waits on the semaphore for the
// owner to finish that very request. Each request carries its own number, so
// a completion that comes too late can never satisfy a later one.
//
// The shared object is a plain file mapped shared, and it and the sockets live
// in a folder only this user can create names in (see UsbSharedArea.h): not
// POSIX shared memory or abstract socket names, whose name spaces every user
// shares, so that any other local user could take the names first and lock
// this user out.

#include "links/core/UsbDefaultIds.h"
#include "links/usb/UsbLastError.h"
#include "links/usb/UsbSharedArea.h"
#include "links/usb/WinDriverApi.h"
#include "links/usb/WinUsbApi.h"
#include "links/usb/UsbHidApi.h"
#include "links/usb/ZynUsb.h"

#include "platform/settings/Profile.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <dirent.h>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zyn::usb
{
namespace
{
constexpr const char* kSocketBase = "ZYNUSB_MessageWnd_v2";
// Room kept in a socket address for an object's name (with the namespace
// suffix) after the folder: a folder with a longer path is not used, since
// a cut address would name another socket.
constexpr std::size_t kLongestObjectName = 48;
constexpr std::size_t kLongestFolderPath = sizeof(sockaddr_un::sun_path) - 2 - kLongestObjectName;

std::string BrokerErrnoText()
{
    return std::strerror(errno);
}

// Empty when the open folder is this user's alone; else what is wrong.
std::string FolderFault(int fd)
{
    struct stat st{};
    if (fstat(fd, &st) != 0)
        return "cannot be examined: " + BrokerErrnoText();
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid == geteuid() && (st.st_mode & 0777) == 0700)
        return {};
    char text[128];
    std::snprintf(text, sizeof text, "is not this user's own with mode 0700 (owner %u, mode %04o)",
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// Empty when a folder on the way to the runtime folder keeps other users
// out of what lies below it: owned by root or this user, and writable by no
// one else unless it is sticky (as /tmp: there no one may move or remove
// another user's names). Else what is wrong, said of the runtime folder.
std::string WayFault(int fd, const std::string& where)
{
    struct stat st{};
    if (fstat(fd, &st) != 0)
        return "lies in " + where + ", which cannot be examined: " + BrokerErrnoText();
    char text[160];
    if (st.st_uid != 0 && st.st_uid != geteuid())
        std::snprintf(text, sizeof text, ", which another user owns (owner %u, mode %04o)",
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    else if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
        std::snprintf(text, sizeof text, ", which other users can write to (owner %u, mode %04o)",
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    else
        return {};
    return "lies in " + where + text;
}

// The names in `path` from its first on, in the order they are walked.
void PushComponents(const std::string& path, std::vector<std::string>& rest)
{
    // `rest` is walked from its back: the path's components go on in reverse.
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();)
    {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

// Opens the folder `dir` (absolute) one name at a time, as careful servers
// check the path to their key files: every folder on the way must pass
// WayFault and every link on the way must be root's or this user's, its text
// followed name by name under the same rule. The sockets are addressed by
// this path, so whoever could change any part of it could stand in for the
// folder later. Empty with `fd` open (a search-only descriptor), or what is
// wrong.
std::string OpenAlongCheckedPath(const std::string& dir, int& fd)
{
    constexpr int kLongestLinkChain = 40; // as the kernel counts
    fd = -1;
    int at = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return "cannot be opened: " + BrokerErrnoText();
    std::string where = "/";
    std::string fault = WayFault(at, where);
    std::vector<std::string> rest;
    PushComponents(dir, rest);
    int links = 0;
    while (fault.empty() && !rest.empty())
    {
        const std::string name = rest.back();
        rest.pop_back();
        if (name == ".")
            continue;
        const std::string path = where == "/" ? "/" + name : where + "/" + name;
        struct stat st{};
        if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        {
            fault = "cannot be opened: " + BrokerErrnoText();
            break;
        }
        if (S_ISLNK(st.st_mode))
        {
            if (++links > kLongestLinkChain)
            {
                errno = ELOOP;
                fault = "cannot be opened: " + BrokerErrnoText();
                break;
            }
            if (st.st_uid != 0 && st.st_uid != geteuid())
            {
                fault = "is reached through " + path + ", a link of another user (owner " +
                        std::to_string(st.st_uid) + ")";
                break;
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length = readlinkat(at, name.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            {
                fault = "cannot be opened: " + BrokerErrnoText();
                break;
            }
            target.resize(static_cast<std::size_t>(length));
            PushComponents(target, rest);
            if (!target.empty() && target.front() == '/')
            {
                const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                close(at);
                at = root;
                where = "/";
                if (at < 0)
                    return "cannot be opened: " + BrokerErrnoText();
                fault = WayFault(at, where);
            }
            continue;
        }
        const int next = openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
        {
            fault = "cannot be opened: " + BrokerErrnoText();
            break;
        }
        close(at);
        at = next;
        where = path;
        // The runtime folder itself answers to the stricter rule of FolderFault.
        if (!rest.empty())
            fault = WayFault(at, where);
    }
    if (fault.empty())
    {
        fd = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            fault = "cannot be opened: " + BrokerErrnoText();
    }
    close(at);
    return fault;
}

// Opens the runtime folder when it may be used; else says why not.
std::string OpenRuntimeFolder(const char* dir, int& fd)
{
    fd = -1;
    if (dir[0] != '/')
        return "is not an absolute path";
    if (std::strlen(dir) > kLongestFolderPath)
        return "is too long a path for the broker's sockets";
    int opened = -1;
    if (std::string fault = OpenAlongCheckedPath(dir, opened); !fault.empty())
        return fault;
    std::string fault = FolderFault(opened);
    if (fault.empty())
        fd = opened;
    else
        close(opened);
    return fault;
}

// Another user's folder can be removed only by that user (or root): said so,
// with the way on.
std::string OtherUsersFolder(const std::string& path, uid_t owner)
{
    return "Error: ZYNUSB folder " + path + " belongs to another user (owner " + std::to_string(owner) +
           "); its owner must remove it. To go on, set XDG_RUNTIME_DIR to a folder of your own with mode 0700.";
}

// Opens (when `make`, first makes) our own folder under `parent`.
SharedFolder OpenFallbackFolder(const std::string& parent, bool make)
{
    SharedFolder folder;
    folder.path = parent + "/zynusb-" + std::to_string(geteuid());
    const auto refuse = [&folder](const std::string& fault) {
        folder.error = "Error: ZYNUSB folder " + folder.path + " " + fault +
                       "; it is not used. Remove it, or set XDG_RUNTIME_DIR to a folder of your own with mode 0700.";
    };
    if (folder.path.size() > kLongestFolderPath)
    {
        refuse("is too long a path for the broker's sockets");
        return folder;
    }
    bool made = false;
    if (make)
    {
        made = mkdir(folder.path.c_str(), 0700) == 0;
        if (!made && errno != EEXIST)
        {
            folder.error = "Error: ZYNUSB cannot make the folder " + folder.path + ": " + BrokerErrnoText();
            return folder;
        }
    }
    // Never through a link: the folder must be the one made here.
    const int fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (fd < 0)
    {
        // Another user who made the folder first keeps this user out of it.
        const int error = errno;
        if (lstat(folder.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid != geteuid())
        {
            folder.error = OtherUsersFolder(folder.path, st.st_uid);
            return folder;
        }
        errno = error;
        if (errno == ELOOP || errno == ENOTDIR)
            refuse("is not a folder");
        else
            folder.error = "Error: ZYNUSB cannot open the folder " + folder.path + ": " + BrokerErrnoText();
        return folder;
    }
    if (fstat(fd, &st) == 0 && st.st_uid != geteuid())
    {
        close(fd);
        folder.error = OtherUsersFolder(folder.path, st.st_uid); // open to root all the same
        return folder;
    }
    if (made)
        fchmod(fd, 0700); // whatever the umask took away
    const std::string fault = FolderFault(fd);
    if (!fault.empty())
    {
        close(fd);
        refuse(fault);
        return folder;
    }
    folder.fd = fd;
    return folder;
}
} // namespace

SharedFolder::SharedFolder(SharedFolder&& other) noexcept
    : fd(std::exchange(other.fd, -1)), path(std::move(other.path)), notice(std::move(other.notice)),
      error(std::move(other.error))
{
}

SharedFolder& SharedFolder::operator=(SharedFolder&& other) noexcept
{
    if (this != &other)
    {
        if (fd >= 0)
            close(fd);
        fd = std::exchange(other.fd, -1);
        path = std::move(other.path);
        notice = std::move(other.notice);
        error = std::move(other.error);
    }
    return *this;
}

SharedFolder::~SharedFolder()
{
    if (fd >= 0)
        close(fd);
}

SharedFolder FindSharedFolder(const char* runtimeDir, const std::string& fallbackParent, bool make)
{
    std::string passedOver;
    if (runtimeDir != nullptr && *runtimeDir != '\0')
    {
        int fd = -1;
        passedOver = OpenRuntimeFolder(runtimeDir, fd);
        if (fd >= 0)
        {
            SharedFolder folder;
            folder.fd = fd;
            folder.path = runtimeDir;
            return folder;
        }
    }
    SharedFolder folder = OpenFallbackFolder(fallbackParent, make);
    if (!passedOver.empty())
        folder.notice = std::string("ZYNUSB: XDG_RUNTIME_DIR ") + runtimeDir + " " + passedOver +
                        "; it is not used, the USB broker uses " + folder.path + " instead.";
    return folder;
}

std::string SharedObjectName(const std::string& suffix)
{
    return "ZYNUSB_Shared_Memory_v2" + suffix;
}

std::string SharedObjectPath(const std::string& suffix)
{
    const std::string folder = SharedFolderPath();
    return folder.empty() ? std::string() : folder + "/" + SharedObjectName(suffix);
}

std::string RequestSocketName(const std::string& suffix, int pid)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(pid));
    return kSocketBase + suffix + "_" + hex;
}

namespace
{
constexpr const char* kLockError = "Error: ZYNUSB cannot create shared mutex object";
constexpr const char* kMemError = "Error: ZYNUSB cannot allocate shared mem";
constexpr const char* kRemoteFailed = "Remote request timed-out or failed";
// While waiting for the lock a process serves the requests posted to it
// between steps of this length. The holder of the lock may be waiting for
// exactly that, so each step is latency added to another process's request
// while the owner is busy with its own: kept short.
constexpr int kLockStepMs = 10;
constexpr int kWatcherStepMs = 200;
constexpr std::uint32_t kDeviceTokenBase = 0x5A550000;

const char* const kActionNames[] = {
    "NoAction", "OpenAction", "GetMaxPacketSizeAction", "SetTimeoutsAction", "ReadAction", "Read00Action",
    "Read81Action", "WriteAction", "Write00Action", "Write01Action", "ResetDeviceAction", "ResetPipeAction",
    "StopTransferAction", "StopTransfer00Action", "StopTransfer01Action", "StopTransfer81Action",
};

enum Action
{
    kNoAction = 0,
    kOpen = 1,
    kGetMaxPacketSize = 2,
    kSetTimeouts = 3,
    kRead = 4,
    kRead00 = 5,
    kRead81 = 6,
    kWrite = 7,
    kWrite00 = 8,
    kWrite01 = 9,
    kResetDevice = 10,
    kResetPipe = 11,
    kStopTransfer = 12,
    kStopTransfer00 = 13,
    kStopTransfer01 = 14,
    kStopTransfer81 = 15,
    kGetName = 16,
    kHidRequest = 17,
    kFrameRequest = 18,
};

// Every wait of the broker is measured on the monotonic clock: the wall clock
// may be stepped or slewed at any time (NTP just after boot, a user setting
// the time), and a deadline on it would end a request to a live owner at
// once, or make a wait as long as the step. Each wait names the clock itself
// (sem_clockwait, pthread_mutex_clocklock, pthread_cond_clockwait), so it
// does not depend on how the objects in the shared record were initialised;
// see Initialise.
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;

timespec Deadline(int ms)
{
    timespec ts{};
    clock_gettime(kWaitClock, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L)
    {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

bool ProcessAlive(int pid)
{
    if (pid <= 0)
        return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

struct LockFailure
{
    std::string text;
};

// An object this process did not create is used only when it is this user's
// alone; anything else could be read or steered by another user.
void CheckOwnObject(int fd, const std::string& name)
{
    struct stat st{};
    if (fstat(fd, &st) != 0)
        throw LockFailure{kMemError};
    const bool foreign = st.st_uid != geteuid();
    if (!foreign && (st.st_mode & 0077) == 0)
        return;
    char text[256];
    std::snprintf(text, sizeof text,
                  "Error: ZYNUSB shared memory %s is %s (owner %u, mode %04o); it is not used. Remove it to go on.",
                  name.c_str(), foreign ? "another user's" : "open to other users", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_mode & 07777));
    throw LockFailure{text};
}

class Broker
{
public:
    static Broker& Instance()
    {
        static Broker broker;
        return broker;
    }

    ~Broker()
    {
        StopWatcher();
        delete m_notifier.data();
        Unmap();
    }

    // --- objects -----------------------------------------------------------
    void SetNamespace(const std::string& suffix)
    {
        Unmap();
        m_namespace = suffix;
    }
    const std::string& Namespace() const { return m_namespace; }

    UsbSharedArea* Map()
    {
        if (m_area != nullptr)
            return m_area;
        SharedFolder folder = FindSharedFolder(std::getenv("XDG_RUNTIME_DIR"), kFallbackParent, true);
        Notice(folder.notice);
        if (!folder.Usable())
            throw LockFailure{folder.error};
        const std::string name = SharedObjectName(m_namespace);
        bool created = false;
        int fd = -1;
        // A last user may be removing the object just as it is opened here:
        // then it is made afresh.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            fd = OpenShared(folder, name, created);
            if (flock(fd, LOCK_SH) != 0)
            {
                close(fd);
                throw LockFailure{kMemError};
            }
            struct stat st{};
            if (fstat(fd, &st) == 0 && st.st_nlink > 0)
                break;
            close(fd);
            fd = -1;
        }
        if (fd < 0)
            throw LockFailure{kMemError};
        void* view = mmap(nullptr, sizeof(UsbSharedArea), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED)
        {
            close(fd);
            throw LockFailure{kMemError};
        }
        auto* area = static_cast<UsbSharedArea*>(view);
        if (created)
        {
            Initialise(*area);
        }
        else
        {
            for (int i = 0; i < 100 && area->ready.load() == 0; ++i)
                usleep(10000);
            if (area->ready.load() == 0 || area->magic != UsbSharedArea::kMagic ||
                area->version != UsbSharedArea::kVersion)
            {
                munmap(view, sizeof(UsbSharedArea));
                close(fd);
                throw LockFailure{kLockError};
            }
        }
        m_area = area;
        m_areaFd = fd; // its shared lock marks this process as a user
        m_folder = std::move(folder);
        OpenRequestSocket();
        return m_area;
    }

    // A runtime folder passed over is told once, not at every request.
    void Notice(const std::string& text)
    {
        if (text.empty() || text == m_lastNotice)
            return;
        m_lastNotice = text;
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }

    // Opens (or creates, setting `created`) the object, checked and sized.
    static int OpenShared(const SharedFolder& folder, const std::string& name, bool& created)
    {
        created = false;
        const std::string path = folder.path + "/" + name;
        int fd = openat(folder.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            created = true;
            // The object is the user's alone, whatever the umask says.
            fchmod(fd, 0600);
            if (ftruncate(fd, sizeof(UsbSharedArea)) != 0)
            {
                close(fd);
                unlinkat(folder.fd, name.c_str(), 0);
                throw LockFailure{kMemError};
            }
        }
        else if (errno == EEXIST)
        {
            fd = openat(folder.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ELOOP)
                throw LockFailure{"Error: ZYNUSB shared memory " + path +
                                  " is a link; it is not used. Remove it to go on."};
            if (fd < 0)
                throw LockFailure{kMemError};
            try
            {
                CheckOwnObject(fd, path);
            }
            catch (const LockFailure&)
            {
                close(fd);
                throw;
            }
            // The creator sizes it right after creating; give it a moment.
            struct stat st{};
            for (int i = 0; i < 100 && fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(UsbSharedArea));
                 ++i)
                usleep(10000);
            if (st.st_size < static_cast<off_t>(sizeof(UsbSharedArea)))
            {
                close(fd);
                throw LockFailure{kMemError};
            }
        }
        else
        {
            throw LockFailure{kMemError};
        }
        return fd;
    }

    // The area of another process's making, without creating it.
    UsbSharedArea* MapExisting()
    {
        if (m_area != nullptr)
            return m_area;
        const SharedFolder folder = FindSharedFolder(std::getenv("XDG_RUNTIME_DIR"), kFallbackParent, false);
        struct stat st{};
        if (!folder.Usable() ||
            fstatat(folder.fd, SharedObjectName(m_namespace).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return nullptr;
        try
        {
            return Map();
        }
        catch (const LockFailure&)
        {
            return nullptr;
        }
    }

    void Unmap()
    {
        if (m_socket >= 0)
        {
            delete m_notifier.data();
            close(m_socket);
            m_socket = -1;
            // Its name would only stand in the way of a later process with this id.
            RemoveSocketFile(m_folder.fd, RequestSocketName(m_namespace, getpid()));
        }
        if (m_area != nullptr)
            munmap(m_area, sizeof(UsbSharedArea));
        m_area = nullptr;
        ReleaseObject();
        m_folder = SharedFolder();
    }

    // This process stops using the object; the last user removes its name,
    // so nothing of it stays behind once every process is through.
    void ReleaseObject()
    {
        if (m_areaFd < 0)
            return;
        const int fd = std::exchange(m_areaFd, -1);
        // Every other user holds a shared lock: exclusive means nobody is left.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            const std::string name = SharedObjectName(m_namespace);
            struct stat mine{};
            struct stat named{};
            // Only when the name still stands for this very object.
            if (fstat(fd, &mine) == 0 && fstatat(m_folder.fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
                unlinkat(m_folder.fd, name.c_str(), 0);
            RemoveDeadSockets(m_folder.fd);
        }
        close(fd);
    }

    static void RemoveSocketFile(int folderFd, const std::string& name)
    {
        struct stat st{};
        if (folderFd >= 0 && fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
            unlinkat(folderFd, name.c_str(), 0);
    }

    // The sockets of this namespace left by processes that were killed (the
    // name ends in the process id): nobody can be reached there any more.
    void RemoveDeadSockets(int folderFd) const
    {
        if (folderFd < 0)
            return;
        const int listFd = dup(folderFd);
        if (listFd < 0)
            return;
        DIR* dir = fdopendir(listFd);
        if (dir == nullptr)
        {
            close(listFd);
            return;
        }
        rewinddir(dir);
        const std::string prefix = kSocketBase + m_namespace + "_";
        std::vector<std::string> dead;
        while (const dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name.size() <= prefix.size() || name.size() > prefix.size() + 8 ||
                name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string pid = name.substr(prefix.size());
            if (pid.find_first_not_of("0123456789abcdef") != std::string::npos)
                continue;
            const int id = static_cast<int>(std::stoul(pid, nullptr, 16));
            if (id != getpid() && !ProcessAlive(id))
                dead.push_back(name);
        }
        closedir(dir);
        for (const std::string& name : dead)
            RemoveSocketFile(folderFd, name);
    }

    void Unlink()
    {
        StopWatcher();
        if (m_device != nullptr)
            m_device->Close();
        m_device = nullptr;
        Unmap();
        const SharedFolder folder = FindSharedFolder(std::getenv("XDG_RUNTIME_DIR"), kFallbackParent, false);
        if (folder.Usable())
        {
            unlinkat(folder.fd, SharedObjectName(m_namespace).c_str(), 0);
            RemoveDeadSockets(folder.fd);
        }
        m_askedVendor = m_askedProduct = 0;
        m_requestTimeout = 20000;
    }

    const std::string& FolderPath() const { return m_folder.path; }

    // --- record access -----------------------------------------------------
    std::uint32_t Get(int offset) const
    {
        std::uint32_t value = 0;
        std::memcpy(&value, m_area->record + offset, 4);
        return value;
    }
    void Set(int offset, std::uint32_t value) { std::memcpy(m_area->record + offset, &value, 4); }
    std::uint8_t* Bytes(int offset) { return m_area->record + offset; }
    bool IsOwner() const { return m_area != nullptr && Get(rec::kOwnerPid) == static_cast<std::uint32_t>(getpid()); }

    // --- the request lock --------------------------------------------------
    class Lock
    {
    public:
        explicit Lock(Broker& broker) : m_broker(broker)
        {
            UsbSharedArea* area = broker.Map();
            for (;;)
            {
                const timespec deadline = Deadline(kLockStepMs);
                const int rc = pthread_mutex_clocklock(&area->lock, kWaitClock, &deadline);
                if (rc == 0)
                    break;
                if (rc == EOWNERDEAD)
                {
                    // Its holder died; what it left in the record is
                    // overwritten by the next request anyway.
                    pthread_mutex_consistent(&area->lock);
                    break;
                }
                if (rc != ETIMEDOUT)
                    throw LockFailure{kLockError};
                // Whoever holds the lock may be waiting for this process.
                broker.ServePosted();
            }
            m_area = area;
            ++broker.m_lockDepth;
            broker.AfterLock();
        }
        ~Lock()
        {
            --m_broker.m_lockDepth;
            pthread_mutex_unlock(&m_area->lock);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        Broker& m_broker;
        UsbSharedArea* m_area = nullptr;
    };

    void AfterLock()
    {
        const int owner = static_cast<int>(Get(rec::kOwnerPid));
        if (owner != getpid() && m_device != nullptr)
        {
            // Another process took the device over; two holders would fight.
            m_device->Close();
            m_device = nullptr;
        }
        // A record nobody owns, or whose owner is gone, is as good as new.
        if (m_lockDepth == 1 && !ProcessAlive(owner))
            TakeOver();
    }

    // --- ownership ---------------------------------------------------------
    bool TakeOver()
    {
        if (IsOwner())
            return true;
        std::fputs("******taking over*******\n", stdout);
        std::fflush(stdout);
        if (m_device != nullptr)
        {
            m_device->Close();
            m_device = nullptr;
        }
        Set(rec::kOwnerPid, static_cast<std::uint32_t>(getpid()));
        Set(rec::kRequesterPid, 0);
        Set(rec::kOwnerWindow, 0);
        Set(rec::kVendorId, 0);
        Set(rec::kProductId, 0);
        Set(rec::kAction, 0);
        Set(rec::kDevice, 0);
        Set(rec::kOwnerWindow, static_cast<std::uint32_t>(getpid()));
        if (m_askedVendor != 0 || m_askedProduct != 0)
        {
            int vendor = m_askedVendor;
            int product = m_askedProduct;
            if (UsbApi* device = OpenLayer(vendor, product))
            {
                m_device = device;
                StoreDevice(vendor, product);
            }
        }
        return Get(rec::kDevice) != 0;
    }

    void StoreDevice(int vendor, int product)
    {
        Set(rec::kDevice, kDeviceTokenBase | static_cast<std::uint32_t>(getpid() & 0xFFFF));
        Set(rec::kVendorId, static_cast<std::uint32_t>(vendor));
        Set(rec::kProductId, static_cast<std::uint32_t>(product));
    }

    UsbApi* OpenLayer(int& vendor, int& product)
    {
        ClearLastError();
        const DefaultIds defaults = GetDefaultIds();
        UsbApi* layers[] = {&UsbHidApi::Instance(), &WinUsbApi::Instance(), &WinDriverApi::Instance()};
        for (UsbApi* layer : layers)
        {
            if (UsbApi* device = layer->Open(vendor, product))
                return device;
            if (vendor == defaults.vendorId && (product == defaults.productId || product == defaults.productId2))
            {
                const int other = product == defaults.productId ? defaults.productId2 : defaults.productId;
                if (UsbApi* device = layer->Open(vendor, other))
                {
                    product = other;
                    return device;
                }
            }
        }
        SetLastError("No projectors available", -1);
        return nullptr;
    }

    // --- requests ----------------------------------------------------------
    bool RunRequest(int action, bool allowTakeOver)
    {
        bool tookOver = false;
        for (;;)
        {
            Set(rec::kAction, static_cast<std::uint32_t>(action));
            m_area->record[rec::kFailed] = 0;
            Set(rec::kRequesterPid, static_cast<std::uint32_t>(getpid()));
            if (IsOwner())
            {
                Execute();
                return m_area->record[rec::kFailed] == 0;
            }
            if (PostAndWait() && m_area->record[rec::kFailed] == 0)
            {
                char text[rec::kTextSize];
                std::memcpy(text, Bytes(rec::kErrorText), sizeof text);
                text[sizeof text - 1] = '\0';
                SetLastError(text, static_cast<int>(Get(rec::kStatus)));
                return true;
            }
            SetLastError(kRemoteFailed, -1);
            if (!allowTakeOver || tookOver)
                return false;
            TakeOver();
            tookOver = true;
        }
    }

    bool PostAndWait()
    {
        const std::uint32_t id = m_area->requestId.load() + 1;
        m_area->requestId.store(id);
        while (sem_trywait(&m_area->completion) == 0)
        {
        }
        const int owner = static_cast<int>(Get(rec::kOwnerWindow));
        if (!Post(owner, id))
            return false; // nobody listens there: the owner is gone
        const timespec deadline = Deadline(m_requestTimeout);
        for (;;)
        {
            const int rc = sem_clockwait(&m_area->completion, kWaitClock, &deadline);
            if (rc == 0)
            {
                if (m_area->completedId.load() == id)
                    return true;
                continue; // a late completion of an earlier request
            }
            if (errno == EINTR)
                continue;
            return false;
        }
    }

    bool Post(int pid, std::uint32_t id)
    {
        if (m_socket < 0)
            return false;
        sockaddr_un address{};
        const socklen_t length = Address(pid, address);
        if (length == 0)
            return false;
        const ssize_t sent = sendto(m_socket, &id, sizeof id, 0, reinterpret_cast<sockaddr*>(&address), length);
        return sent == static_cast<ssize_t>(sizeof id);
    }

    // The address of a process's socket in the shared folder; 0 when it does
    // not fit (a cut path would name another socket).
    socklen_t Address(int pid, sockaddr_un& address) const
    {
        const std::string path = m_folder.path + "/" + RequestSocketName(m_namespace, pid);
        if (m_folder.path.empty() || path.size() >= sizeof address.sun_path)
            return 0;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    }

    void OpenRequestSocket()
    {
        if (m_socket >= 0)
            return;
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        sockaddr_un address{};
        const socklen_t length = Address(getpid(), address);
        // A socket of this name is left by a killed process that had this id.
        RemoveSocketFile(m_folder.fd, RequestSocketName(m_namespace, getpid()));
        if (length == 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
        {
            close(fd);
            return;
        }
        m_socket = fd;
        QCoreApplication* app = QCoreApplication::instance();
        if (app != nullptr && QThread::currentThread() == app->thread())
        {
            // Parented to the application, so it goes before the event loop
            // it belongs to.
            auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
                try
                {
                    Broker::Instance().ServePosted();
                }
                catch (...)
                {
                }
            });
            m_notifier = notifier;
        }
    }

    int ServePosted()
    {
        if (m_socket < 0 || m_area == nullptr)
            return 0;
        int served = 0;
        for (;;)
        {
            std::uint32_t id = 0;
            iovec iov{&id, sizeof id};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            msghdr message{};
            message.msg_iov = &iov;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = recvmsg(m_socket, &message, MSG_DONTWAIT);
            if (got < 0)
                break;
            if (got != static_cast<ssize_t>(sizeof id) || !SentByThisUser(message))
                continue;
            ++served;
            try
            {
                ServeOne(id);
            }
            catch (const std::exception& error)
            {
                std::printf("Exception in ZYNUSB MessageWnd WindowProc\n%s\n", error.what());
                std::fflush(stdout);
            }
        }
        return served;
    }

    static bool SentByThisUser(msghdr& message)
    {
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
        {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof(ucred)))
            {
                ucred credentials{};
                std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                return credentials.uid == getuid();
            }
        }
        return false;
    }

    void ServeOne(std::uint32_t id)
    {
        if (!IsOwner())
        {
            // Ownership moved on while this request waited; its requester
            // has given up on us.
            if (m_device != nullptr)
            {
                m_device->Close();
                m_device = nullptr;
            }
            return;
        }
        if (id != m_area->requestId.load() || m_area->completedId.load() == id)
            return; // a request whose requester stopped waiting
        Execute();
        m_area->completedId.store(id);
        sem_post(&m_area->completion);
    }

    void Execute()
    {
        const char* logFile = std::getenv("ZYNUSB_LOGFILE");
        const bool trace = logFile != nullptr && *logFile != '\0';
        if (trace)
            Dump(logFile, "Before");
        if (m_device == nullptr || Get(rec::kDevice) == 0)
        {
            m_area->record[rec::kFailed] = 1;
        }
        else
        {
            try
            {
                Perform(static_cast<int>(Get(rec::kAction)));
            }
            catch (...)
            {
                SetLastError("Error: ZYNUSB caught unexpected exception.", -1);
            }
        }
        const std::string text = LastErrorText();
        std::uint8_t* out = Bytes(rec::kErrorText);
        std::memset(out, 0, rec::kTextSize);
        std::memcpy(out, text.data(), std::min<std::size_t>(text.size(), rec::kTextSize - 1));
        Set(rec::kStatus, static_cast<std::uint32_t>(LastStatus()));
        if (trace)
            Dump(logFile, "After");
    }

    void Perform(int action)
    {
        UsbApi& device = *m_device;
        std::uint8_t* data = Bytes(rec::kData);
        std::uint8_t* setup = Bytes(rec::kSetup);
        const int pipe = static_cast<int>(Get(rec::kPipe));
        // Sizes from the record index the record: never past its data field.
        const int size = std::clamp(static_cast<int>(Get(rec::kSize)), 0, rec::kDataSize);
        auto result = [this](int value) { Set(rec::kReturn, static_cast<std::uint32_t>(value)); };
        switch (action)
        {
        case kNoAction:
        case kOpen: break;
        case kGetMaxPacketSize: result(device.GetMaxPacketSize(pipe)); break;
        case kSetTimeouts:
            device.SetTimeouts(static_cast<int>(Get(rec::kReadTimeout)), static_cast<int>(Get(rec::kWriteTimeout)));
            break;
        case kRead: result(device.Read(pipe, data, size)); break;
        case kRead00: result(device.Read00(data, size, setup)); break;
        case kRead81: result(device.Read81(data, size)); break;
        case kWrite: result(device.Write(pipe, data, size)); break;
        case kWrite00: result(device.Write00(data, size, setup)); break;
        case kWrite01: result(device.Write01(data, size)); break;
        case kResetDevice: device.ResetDevice(); break;
        case kResetPipe: result(device.ResetPipe(pipe)); break;
        case kStopTransfer: device.StopTransfer(pipe); break;
        case kStopTransfer00: device.StopTransfer00(); break;
        case kStopTransfer01: device.StopTransfer01(); break;
        case kStopTransfer81: device.StopTransfer81(); break;
        case kGetName:
        {
            char name[UsbApi::kNameSize] = {};
            device.GetName(name);
            name[sizeof name - 1] = '\0';
            std::memcpy(Bytes(rec::kNameText), name, sizeof name);
            break;
        }
        case kHidRequest:
            data[1] = m_sequence++;
            result(device.HidRequest(data));
            break;
        case kFrameRequest: result(UsbHidApi::Instance().FrameRequest(data)); break;
        default: break;
        }
    }

    void Dump(const char* path, const char* when)
    {
        FILE* file = std::fopen(path, "a");
        if (file == nullptr)
            return;
        const int action = static_cast<int>(Get(rec::kAction));
        std::fprintf(file, "********* %s %s\n", when, ActionName(action));
        std::fprintf(file, "Owner: %u, Waiting: %u, OwnerHWND: 0x%08x\n", Get(rec::kOwnerPid),
                     Get(rec::kRequesterPid), Get(rec::kOwnerWindow));
        std::fprintf(file, "Timeouts Read: %d, Write: %d\n", static_cast<int>(Get(rec::kReadTimeout)),
                     static_cast<int>(Get(rec::kWriteTimeout)));
        std::fprintf(file, "Vid: %d, Pid: %d\n", static_cast<int>(Get(rec::kVendorId)),
                     static_cast<int>(Get(rec::kProductId)));
        std::fprintf(file, "Handle: 0x%08x, Pipenum: %d\n", Get(rec::kDevice), static_cast<int>(Get(rec::kPipe)));
        std::fprintf(file, "Size: %d, Return: %d\n", static_cast<int>(Get(rec::kSize)),
                     static_cast<int>(Get(rec::kReturn)));
        std::fputs("Setup Buffer\n", file);
        DumpBytes(file, Bytes(rec::kSetup), 8);
        std::fputs("Read/Write Buffer\n", file);
        DumpBytes(file, Bytes(rec::kData), rec::kDataSize);
        char text[rec::kTextSize];
        std::memcpy(text, Bytes(rec::kErrorText), sizeof text);
        text[sizeof text - 1] = '\0';
        std::fprintf(file, "Last Status: %d, Failed: %d, Error: %s\n", static_cast<int>(Get(rec::kStatus)),
                     m_area->record[rec::kFailed], text);
        std::fputs("-----------------------------------------------------\n", file);
        std::fclose(file);
    }

    static void DumpBytes(FILE* file, const std::uint8_t* bytes, int count)
    {
        for (int offset = 0; offset < count; offset += 16)
        {
            std::fprintf(file, "%04x:", offset);
            for (int i = offset; i < std::min(count, offset + 16); ++i)
                std::fprintf(file, " %02x", bytes[i]);
            std::fputc('\n', file);
        }
    }

    // --- device events -----------------------------------------------------
    void Signal(int code)
    {
        UsbSharedArea* area = MapExisting();
        if (area == nullptr)
            return;
        LockEvents(*area);
        area->eventCodes[area->eventCount % UsbSharedArea::kEventRing] = static_cast<std::uint8_t>(code);
        ++area->eventCount;
        pthread_cond_broadcast(&area->eventCond);
        pthread_mutex_unlock(&area->eventLock);
    }

    static void LockEvents(UsbSharedArea& area)
    {
        if (pthread_mutex_lock(&area.eventLock) == EOWNERDEAD)
            pthread_mutex_consistent(&area.eventLock);
    }

    int StartWatcher(ZynUsbEventCallback callback)
    {
        StopWatcher();
        UsbSharedArea* area = nullptr;
        try
        {
            area = Map();
        }
        catch (const LockFailure&)
        {
            return 1; // nothing to watch; the link works without events
        }
        m_watcherQuit = false;
        // Events from now on count, also those before the thread runs.
        LockEvents(*area);
        const std::uint32_t start = area->eventCount;
        pthread_mutex_unlock(&area->eventLock);
        m_watcher = std::thread([this, area, start, callback = std::move(callback)] {
            LockEvents(*area);
            std::uint32_t seen = start;
            while (!m_watcherQuit.load())
            {
                const timespec deadline = Deadline(kWatcherStepMs);
                const int rc =
                    pthread_cond_clockwait(&area->eventCond, &area->eventLock, kWaitClock, &deadline);
                if (rc == EOWNERDEAD)
                    pthread_mutex_consistent(&area->eventLock);
                const std::uint32_t now = area->eventCount;
                if (now == seen)
                    continue;
                // A watcher that fell far behind reports the latest events.
                if (now - seen > UsbSharedArea::kEventRing)
                    seen = now - UsbSharedArea::kEventRing;
                std::vector<int> codes;
                for (; seen != now; ++seen)
                    codes.push_back(area->eventCodes[seen % UsbSharedArea::kEventRing]);
                pthread_mutex_unlock(&area->eventLock);
                for (int code : codes)
                    if (callback)
                        callback(code);
                LockEvents(*area);
            }
            pthread_mutex_unlock(&area->eventLock);
        });
        return 1;
    }

    void StopWatcher()
    {
        m_watcherQuit = true;
        if (m_watcher.joinable())
            m_watcher.join();
    }

    static void Initialise(UsbSharedArea& area)
    {
        std::memset(static_cast<void*>(&area), 0, sizeof area);
        area.magic = UsbSharedArea::kMagic;
        area.version = UsbSharedArea::kVersion;
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&area.lock, &attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_NORMAL);
        pthread_mutex_init(&area.eventLock, &attributes);
        pthread_mutexattr_destroy(&attributes);
        // No clock attribute: the watchers wait with pthread_cond_clockwait,
        // which names its clock. A record is shared with every build of the
        // suite that uses this name, and a build that still waits with
        // pthread_cond_timedwait reads its wall-clock deadline on the clock
        // the condition was made with; made monotonic here, such a watcher
        // would never wake to see that it is told to stop.
        pthread_condattr_t condition;
        pthread_condattr_init(&condition);
        pthread_condattr_setpshared(&condition, PTHREAD_PROCESS_SHARED);
        pthread_cond_init(&area.eventCond, &condition);
        pthread_condattr_destroy(&condition);
        sem_init(&area.completion, 1, 0);
        area.ready.store(1);
    }

    UsbApi* Device() const { return m_device; }
    int SocketFd() const { return m_socket; }
    void SetDevice(UsbApi* device) { m_device = device; }

    // Per-process state the entry points use directly.
    int m_requestTimeout = 20000;
    int m_askedVendor = 0;
    int m_askedProduct = 0;
    char m_name[UsbApi::kNameSize] = {};
    std::string m_lastErrorCopy;

private:
    std::string m_namespace;
    SharedFolder m_folder; // while the area is mapped
    std::string m_lastNotice;
    UsbSharedArea* m_area = nullptr;
    int m_areaFd = -1;
    int m_socket = -1;
    QPointer<QSocketNotifier> m_notifier;
    int m_lockDepth = 0;
    UsbApi* m_device = nullptr;
    std::uint8_t m_sequence = 0;
    std::thread m_watcher;
    std::atomic<bool> m_watcherQuit{false};
};

ZynUsbHandle Token(Broker& broker)
{
    return reinterpret_cast<ZynUsbHandle>(static_cast<std::uintptr_t>(broker.Get(rec::kDevice)));
}

bool SameIds(int vendorA, int productA, int vendorB, int productB)
{
    if (vendorA == vendorB && productA == productB)
        return true;
    const DefaultIds defaults = GetDefaultIds();
    const auto isDefault = [&](int product) { return product == defaults.productId || product == defaults.productId2; };
    return vendorA == defaults.vendorId && vendorB == defaults.vendorId && isDefault(productA) && isDefault(productB);
}

// Runs an entry point under the request lock; a lock failure becomes the
// last error and the entry point's failure value.
template <typename Result, typename Body>
Result Locked(Result failure, Body body)
{
    Broker& broker = Broker::Instance();
    try
    {
        Broker::Lock lock(broker);
        return body(broker);
    }
    catch (const LockFailure& failureText)
    {
        SetLastError(failureText.text, -1);
        return failure;
    }
}
} // namespace

void SignalDeviceEvent(int code)
{
    Broker::Instance().Signal(code);
}

void SetBrokerNamespace(const std::string& suffix)
{
    Broker::Instance().SetNamespace(suffix);
}

std::string BrokerNamespace()
{
    return Broker::Instance().Namespace();
}

void UnlinkBrokerObjects()
{
    Broker::Instance().Unlink();
}

std::string SharedFolderPath()
{
    const std::string& mapped = Broker::Instance().FolderPath();
    if (!mapped.empty())
        return mapped;
    const SharedFolder folder = FindSharedFolder(std::getenv("XDG_RUNTIME_DIR"), kFallbackParent, false);
    return folder.Usable() ? folder.path : std::string();
}

int RequestFd()
{
    try
    {
        Broker::Instance().Map();
    }
    catch (const LockFailure&)
    {
        return -1;
    }
    return Broker::Instance().SocketFd();
}

int ServePosted()
{
    return Broker::Instance().ServePosted();
}

int Pump(int timeoutMs)
{
    const int fd = RequestFd();
    if (fd < 0)
        return 0;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return 0;
    return ServePosted();
}

int RequestTimeoutMs()
{
    return Broker::Instance().m_requestTimeout;
}

bool IsOwner()
{
    return Broker::Instance().IsOwner();
}

DefaultIds GetDefaultIds()
{
    const Profile& profile = GetProfile();
    // The same ids the options hand to the links, so a device named once on
    // the communications page is the default everywhere.
    return {static_cast<int>(profile.GetProfileInt("Settings", "USBVendorId", kDefaultUsbVendorId)),
            static_cast<int>(profile.GetProfileInt("Settings", "USBProductId", kDefaultUsbProductId)),
            static_cast<int>(profile.GetProfileInt("USB", "DefaultProductId2", kDefaultUsbProductId2))};
}

const char* ActionName(int action)
{
    if (action >= 0 && action < static_cast<int>(std::size(kActionNames)))
        return kActionNames[action];
    return "Unknown Action";
}
} // namespace zyn::usb

using zyn::usb::Broker;
namespace rec = zyn::usb::rec;

ZynUsbHandle ZynUsbOpen(int vendorId, int productId)
{
    const zyn::usb::DefaultIds defaults = zyn::usb::GetDefaultIds();
    if (vendorId == 0 || productId == 0)
    {
        vendorId = defaults.vendorId;
        productId = defaults.productId;
    }
    ZynUsbHandle handle = zyn::usb::Locked<ZynUsbHandle>(nullptr, [&](Broker& broker) -> ZynUsbHandle {
        if (!broker.IsOwner())
        {
            const int recordVendor = static_cast<int>(broker.Get(rec::kVendorId));
            const int recordProduct = static_cast<int>(broker.Get(rec::kProductId));
            if (recordVendor != 0 && recordProduct != 0 &&
                !zyn::usb::SameIds(recordVendor, recordProduct, vendorId, productId))
                return nullptr;
            broker.m_askedVendor = vendorId;
            broker.m_askedProduct = productId;
            if (broker.RunRequest(1, false))
                return zyn::usb::Token(broker);
            broker.TakeOver();
        }
        if (broker.Get(rec::kDevice) != 0 && broker.Device() != nullptr)
            return zyn::usb::Token(broker);
        int vendor = vendorId;
        int product = productId;
        UsbApi* device = broker.OpenLayer(vendor, product);
        broker.m_askedVendor = vendor;
        broker.m_askedProduct = product;
        if (device == nullptr)
            return nullptr;
        broker.SetDevice(device);
        broker.StoreDevice(vendor, product);
        return zyn::usb::Token(broker);
    });
    if (handle != nullptr)
        ZynUsbGetName(handle);
    return handle;
}

void ZynUsbClose(ZynUsbHandle)
{
    zyn::usb::Locked<int>(0, [](Broker& broker) {
        if (broker.IsOwner())
        {
            if (broker.Device() != nullptr)
                broker.Device()->Close();
            broker.SetDevice(nullptr);
            broker.Set(rec::kDevice, 0);
        }
        broker.m_askedVendor = 0;
        broker.m_askedProduct = 0;
        return 0;
    });
}

int ZynUsbGetMaxPacketSize(ZynUsbHandle, int pipe)
{
    return zyn::usb::Locked<int>(-1, [pipe](Broker& broker) {
        broker.Set(rec::kPipe, static_cast<std::uint32_t>(pipe));
        if (!broker.RunRequest(2, true))
            return -1;
        return static_cast<int>(broker.Get(rec::kReturn));
    });
}

void ZynUsbSetTimeouts(int readMs, int writeMs)
{
    zyn::usb::Locked<int>(0, [readMs, writeMs](Broker& broker) {
        broker.m_requestTimeout = static_cast<int>(readMs * 1.5);
        broker.Set(rec::kReadTimeout, static_cast<std::uint32_t>(readMs));
        broker.Set(rec::kWriteTimeout, static_cast<std::uint32_t>(writeMs));
        broker.RunRequest(3, true);
        return 0;
    });
}

int ZynUsbTransact(ZynUsbHandle, int channel, int readFlag, const std::uint8_t* data, unsigned size,
                   std::uint8_t* reply, unsigned replyCapacity)
{
    if (size > static_cast<unsigned>(UsbApi::kMaxData))
    {
        zyn::usb::SetLastError("Error: request size > 512", -1);
        return -1;
    }
    return zyn::usb::Locked<int>(-1, [&](Broker& broker) {
        std::uint8_t* record = broker.Bytes(rec::kData);
        std::memset(record, 0, rec::kDataSize);
        const bool wantsReply = reply != nullptr && replyCapacity != 0;
        record[0] = static_cast<std::uint8_t>(((readFlag != 0 ? 1 : 0) << 7) | ((wantsReply ? 1 : 0) << 6) |
                                              (channel & 7));
        record[2] = static_cast<std::uint8_t>(size & 0xFF);
        record[3] = static_cast<std::uint8_t>((size >> 8) & 0xFF);
        if (size > 0)
            std::memcpy(record + 4, data, size);
        if (!broker.RunRequest(17, true))
            return -1;
        const int result = static_cast<int>(broker.Get(rec::kReturn));
        if (result != -1 && wantsReply)
        {
            const int count = std::clamp(result, 0, std::min(static_cast<int>(replyCapacity), UsbApi::kMaxData));
            std::memcpy(reply, record + 4, static_cast<std::size_t>(count));
        }
        return result;
    });
}

int ZynUsbRawRequest(ZynUsbHandle, const std::uint8_t* data, unsigned size, std::uint8_t* reply,
                     unsigned replyCapacity)
{
    constexpr int kRoom = rec::kDataSize - 2;
    if (size > static_cast<unsigned>(kRoom))
    {
        zyn::usb::SetLastError("Error: request size > 512", -1);
        return -1;
    }
    return zyn::usb::Locked<int>(-1, [&](Broker& broker) {
        std::uint8_t* record = broker.Bytes(rec::kData);
        std::memset(record, 0, rec::kDataSize + 2);
        if (size > 0)
            std::memcpy(record, data, size);
        if (!broker.RunRequest(18, true))
            return -1;
        const int result = static_cast<int>(broker.Get(rec::kReturn));
        if (result != -1 && reply != nullptr)
        {
            const int count = std::clamp(result, 0, std::min(static_cast<int>(replyCapacity), kRoom));
            std::memcpy(reply, record + 2, static_cast<std::size_t>(count));
        }
        return result;
    });
}

const char* ZynUsbGetName(ZynUsbHandle)
{
    Broker& broker = Broker::Instance();
    zyn::usb::Locked<int>(0, [](Broker& b) {
        if (b.RunRequest(16, true))
        {
            std::memcpy(b.m_name, b.Bytes(rec::kNameText), sizeof b.m_name);
            b.m_name[sizeof b.m_name - 1] = '\0';
        }
        return 0;
    });
    return broker.m_name;
}

int ZynUsbGetIds(ZynUsbHandle, int* vendorId, int* productId)
{
    return zyn::usb::Locked<int>(0, [&](Broker& broker) {
        if (vendorId != nullptr)
            *vendorId = static_cast<int>(broker.Get(rec::kVendorId));
        if (productId != nullptr)
            *productId = static_cast<int>(broker.Get(rec::kProductId));
        return 1;
    });
}

bool ZynUsbListDevices(ZynUsbDeviceList** out, int vendorId, int productId)
{
    return UsbHidApi::Instance().ListDevices(out, vendorId, productId);
}

bool ZynUsbSelectDevice(const char* location)
{
    return UsbHidApi::Instance().SetSelection(location);
}

const char* ZynUsbLastError()
{
    Broker& broker = Broker::Instance();
    broker.m_lastErrorCopy = zyn::usb::LastErrorText();
    return broker.m_lastErrorCopy.c_str();
}

void SetUsbDebugCallback(ZynUsbDebugCallback callback)
{
    UsbHidApi::Instance().SetDebugCallback(std::move(callback));
}

int ZynUsbStartWatcher(ZynUsbHandle, ZynUsbEventCallback callback)
{
    return Broker::Instance().StartWatcher(std::move(callback));
}

void ZynUsbStopWatcher(ZynUsbHandle)
{
    Broker::Instance().StopWatcher();
}
