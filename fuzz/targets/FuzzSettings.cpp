#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "platform/Profile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// The settings file as the store finds it on disk: whatever it holds, reads
// answer, a write keeps a damaged file beside it and lands, and the value
// written reads back from a fresh store.
ZYN_FUZZ_TARGET(settings)
{
    const std::filesystem::path path = zyn::fuzz::WriteScratchFile("settings.ini", data, size);
    std::filesystem::path kept = path;
    kept += ".damaged";
    std::error_code ec;
    std::filesystem::remove(kept, ec);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool damaged = zyn::LooksDamaged(text);
    {
        zyn::Profile profile(path);
        int told = 0;
        profile.SetReporter([&](const CString&) { ++told; });
        (void)profile.GetProfileString("Settings", "LogFileName", "");
        (void)profile.GetProfileInt("Settings", "LogToFile", 0);
        for (const CString& key : profile.GetKeys("Settings"))
            (void)profile.GetProfileString("Settings", key.GetString(), "");
        if (!profile.WriteProfileString("Fuzz", "Written", "value 1"))
            std::abort();
        if (told != (damaged ? 1 : 0) || std::filesystem::exists(kept) != damaged)
            std::abort();
        if (damaged)
        {
            std::ifstream in(kept, std::ios::binary);
            const std::string copy{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (copy != text)
                std::abort();
        }
    }
    zyn::Profile reread(path);
    if (reread.GetProfileString("Fuzz", "Written", "") != CString("value 1"))
        std::abort();
}
