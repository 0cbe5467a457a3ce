#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "platform/settings/ProfileLock.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

// QSettings' lock of the settings file as a save finds it, whatever it holds
// (a crashed program's, another user's, anything under its name): the save
// takes it over or gives up on it without hanging, and a lock it did not take
// keeps every byte.
namespace
{
std::string LockBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

ZYN_FUZZ_TARGET(settings_lock)
{
    const std::filesystem::path lock = zyn::fuzz::WriteScratchFile("locked.ini.lock", data, size);
    const std::filesystem::path file = zyn::fuzz::Scratch() / "locked.ini";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<zyn::ProfileLock::GivenUp> givenUpOn;
    bool taken = false;
    {
        // A holder judged alive is given up on at once.
        zyn::ProfileLock save(file, 0);
        taken = save.Take(givenUpOn);
        if (taken && LockBytes(lock).rfind(std::to_string(::getpid()) + "\n", 0) != 0)
            std::abort(); // the lock in place is not this save's own
        if (!taken && save.StuckOn() != zyn::ProfileLock::Stuck::QtLock)
            std::abort();
    }
    if (taken ? std::filesystem::exists(lock) : LockBytes(lock) != text)
        std::abort();
    std::error_code ec;
    std::filesystem::remove(lock, ec);
}
