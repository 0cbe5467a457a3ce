// A flush that waits, for one process: preloaded, every fsync or fdatasync
// that the process makes through the C library of a file whose name holds
// ZYN_HELD_FLUSH_OF, while ZYN_HELD_FLUSH_FOLDER names a folder, first makes
// "flushing" there and waits (20 s at most) until "go on" is there too; then
// it flushes. So a test can do what another program does while a save waits
// for the disk, at that very moment, however fast or loaded the machine.
//
//   ZYN_HELD_FLUSH_FOLDER=/tmp/hold ZYN_HELD_FLUSH_OF=.saving-
//     LD_PRELOAD=libzyn_held_flush.so program
//
// Built without the sanitizers, as the other preloaded libraries here.

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

// Only the C library's names are seen from outside (the rest is built hidden).
#define ZYN_HELD_FLUSH __attribute__((visibility("default")))

namespace
{
using Flush = int (*)(int);

Flush Next(const char* name)
{
    return reinterpret_cast<Flush>(dlsym(RTLD_NEXT, name));
}

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

void HoldFlushOf(int fd)
{
    const char* folder = ::getenv("ZYN_HELD_FLUSH_FOLDER");
    const char* of = ::getenv("ZYN_HELD_FLUSH_OF");
    if (folder == nullptr || *folder == '\0' || of == nullptr)
        return;
    char name[4096];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
    if (length <= 0 || std::string(name, static_cast<std::size_t>(length)).find(of) == std::string::npos)
        return;
    const std::string goOn = std::string(folder) + "/go on";
    if (Exists(goOn))
        return;
    const int flushing =
        ::open((std::string(folder) + "/flushing").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (flushing >= 0)
        ::close(flushing);
    const timespec pause{0, 1'000'000};
    for (int waited = 0; waited < 20'000 && !Exists(goOn); ++waited)
        ::nanosleep(&pause, nullptr);
}
} // namespace

extern "C"
{
    ZYN_HELD_FLUSH int fsync(int fd)
    {
        static const Flush next = Next("fsync");
        HoldFlushOf(fd);
        return next(fd);
    }

    ZYN_HELD_FLUSH int fdatasync(int fd)
    {
        static const Flush next = Next("fdatasync");
        HoldFlushOf(fd);
        return next(fd);
    }
}
