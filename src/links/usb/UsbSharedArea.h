#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace zyn::usb
{
// The shared object every process of the broker maps: the lock, the
// completion semaphore and the device-event generations in front, then the
// request record with its fixed layout (the offsets below; 32-bit
// little-endian fields).
struct UsbSharedArea
{
    static constexpr std::uint32_t kMagic = 0x5A594E55; // "ZYNU"
    static constexpr std::uint32_t kVersion = 2;

    std::uint32_t magic;
    std::uint32_t version;
    std::atomic<std::uint32_t> ready;
    pthread_mutex_t lock;          // robust, recursive, process-shared
    sem_t completion;              // posted by the owner when a request is done
    std::atomic<std::uint32_t> requestId;   // the request now in the record
    std::atomic<std::uint32_t> completedId; // the request the owner finished last
    pthread_mutex_t eventLock;     // robust, process-shared
    pthread_cond_t eventCond;      // no clock attribute: every wait names its clock
    // Device events in the order they came: eventCount counts them, the
    // last kEventRing codes are kept.
    static constexpr std::uint32_t kEventRing = 16;
    std::uint32_t eventCount;
    std::uint8_t eventCodes[kEventRing];
    alignas(8) std::uint8_t record[2692];
};

// Record layout.
namespace rec
{
constexpr int kOwnerPid = 0;
constexpr int kRequesterPid = 4;
constexpr int kOwnerWindow = 8; // the owner's request channel: its process id
constexpr int kVendorId = 12;
constexpr int kProductId = 16;
constexpr int kAction = 20;
constexpr int kData = 24;
constexpr int kDataSize = 580;
constexpr int kSetup = 604;
constexpr int kSize = 612;
constexpr int kReturn = 616;
constexpr int kDevice = 620; // a token, non-zero while the owner has a device
constexpr int kPipe = 624;
constexpr int kReadTimeout = 628;
constexpr int kWriteTimeout = 632;
constexpr int kErrorText = 636;
constexpr int kTextSize = 1024;
constexpr int kNameText = 1660;
constexpr int kStatus = 2684;
constexpr int kFailed = 2688;
constexpr int kRecordSize = 2692;
} // namespace rec

// The folder the shared object and the request sockets live in. Other users
// must not be able to create names there: in a folder every user can write
// to (/dev/shm, /tmp) another user could take the object's name first and so
// lock this user out, or stand in for the owner's socket. So it is the user's
// runtime folder ($XDG_RUNTIME_DIR) when that is the user's own with mode
// 0700 and no other user can change the path to it (the sockets are
// addressed by that path): every folder on the way is root's or the user's
// and writable by no one else unless sticky, and every link on the way is
// root's or the user's. Otherwise (unset, or failing that check, which is
// told once) a folder of ours, "zynusb-<uid>" under kFallbackParent, made
// 0700 and used only while it is still the user's own with that mode; when
// another user made it first, the text says so and that setting
// XDG_RUNTIME_DIR is the way on.
inline constexpr const char* kFallbackParent = "/dev/shm";

// A folder found for the broker, held open (fd) so that what was checked is
// what is used. Move only.
struct SharedFolder
{
    SharedFolder() = default;
    SharedFolder(SharedFolder&& other) noexcept;
    SharedFolder& operator=(SharedFolder&& other) noexcept;
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    ~SharedFolder();

    bool Usable() const { return fd >= 0; }

    int fd = -1;
    std::string path;
    std::string notice; // why the runtime folder was passed over (empty: it was not)
    std::string error;  // why there is no folder at all, as the last-error text
};

// runtimeDir: the value of XDG_RUNTIME_DIR (null or empty: not set). make:
// whether the folder of ours may be made when it is not there.
SharedFolder FindSharedFolder(const char* runtimeDir, const std::string& fallbackParent, bool make);

// The folder this process's broker uses (or would use, found without making
// it; empty when there is none) and the names of the objects in it.
std::string SharedFolderPath();
std::string SharedObjectName(const std::string& suffix);
std::string SharedObjectPath(const std::string& suffix);
std::string RequestSocketName(const std::string& suffix, int pid);
} // namespace zyn::usb
