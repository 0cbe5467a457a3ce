// File times in whole seconds, for one process: preloaded, every stat the
// process makes through the C library answers the file's access,
// modification and change times without their fraction of a second, as a
// file system that keeps whole seconds (an old one, many network shares)
// answers them. Changes within one second then leave a file's times as they
// were, which is what a reader of such a file system must cope with.
//
//   LD_PRELOAD=libzyn_whole_second_file_times.so program
//
// Calls cut: stat, lstat, fstat, fstatat (and their 64-bit names) and statx.
// Built without the sanitizers, so it serves any program; a sanitizer build
// must be told not to check the order of its libraries
// (ASAN_OPTIONS=verify_asan_link_order=0), as with the wall clock shift.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

// Only the C library's names are seen from outside (the rest is built hidden).
#define ZYN_WHOLE_SECONDS __attribute__((visibility("default")))

namespace
{
template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

template <typename Stat> int Cut(int result, Stat* st)
{
    if (result == 0 && st != nullptr)
    {
        st->st_atim.tv_nsec = 0;
        st->st_mtim.tv_nsec = 0;
        st->st_ctim.tv_nsec = 0;
    }
    return result;
}

using Stat = int (*)(const char*, struct stat*);
using FStat = int (*)(int, struct stat*);
using FStatAt = int (*)(int, const char*, struct stat*, int);
using Stat64 = int (*)(const char*, struct stat64*);
using FStat64 = int (*)(int, struct stat64*);
using FStatAt64 = int (*)(int, const char*, struct stat64*, int);
using StatX = int (*)(int, const char*, int, unsigned int, struct statx*);
} // namespace

extern "C"
{
ZYN_WHOLE_SECONDS int stat(const char* path, struct stat* st) noexcept
{
    static const Stat next = Next<Stat>("stat");
    return Cut(next(path, st), st);
}

ZYN_WHOLE_SECONDS int stat64(const char* path, struct stat64* st) noexcept
{
    static const Stat64 next = Next<Stat64>("stat64");
    return Cut(next(path, st), st);
}

ZYN_WHOLE_SECONDS int lstat(const char* path, struct stat* st) noexcept
{
    static const Stat next = Next<Stat>("lstat");
    return Cut(next(path, st), st);
}

ZYN_WHOLE_SECONDS int lstat64(const char* path, struct stat64* st) noexcept
{
    static const Stat64 next = Next<Stat64>("lstat64");
    return Cut(next(path, st), st);
}

ZYN_WHOLE_SECONDS int fstat(int fd, struct stat* st) noexcept
{
    static const FStat next = Next<FStat>("fstat");
    return Cut(next(fd, st), st);
}

ZYN_WHOLE_SECONDS int fstat64(int fd, struct stat64* st) noexcept
{
    static const FStat64 next = Next<FStat64>("fstat64");
    return Cut(next(fd, st), st);
}

ZYN_WHOLE_SECONDS int fstatat(int folder, const char* path, struct stat* st, int flags) noexcept
{
    static const FStatAt next = Next<FStatAt>("fstatat");
    return Cut(next(folder, path, st, flags), st);
}

ZYN_WHOLE_SECONDS int fstatat64(int folder, const char* path, struct stat64* st, int flags) noexcept
{
    static const FStatAt64 next = Next<FStatAt64>("fstatat64");
    return Cut(next(folder, path, st, flags), st);
}

ZYN_WHOLE_SECONDS int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* st) noexcept
{
    static const StatX next = Next<StatX>("statx");
    const int result = next(folder, path, flags, mask, st);
    if (result == 0)
    {
        st->stx_atime.tv_nsec = 0;
        st->stx_btime.tv_nsec = 0;
        st->stx_mtime.tv_nsec = 0;
        st->stx_ctime.tv_nsec = 0;
    }
    return result;
}
}
