#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "platform/IniText.h"
#include "platform/Profile.h"

#include <QSettings>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// The settings file as the store finds it on disk: whatever it holds, reads
// answer, a write keeps a damaged file beside it and lands, no key the file
// held is lost by it, QSettings reads the same keys from the new file, and
// the value written reads back from a fresh store.
namespace
{
unsigned long g_settingsCopies = 0;
}

ZYN_FUZZ_TARGET(settings)
{
    const std::filesystem::path path = zyn::fuzz::WriteScratchFile("settings.ini", data, size);
    std::filesystem::path kept = path;
    kept += ".damaged";
    std::error_code ec;
    std::filesystem::remove(kept, ec);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool damaged = zyn::LooksDamaged(text);
    const QStringList keysBefore = zyn::IniText::Parse(text).Keys();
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
    std::ifstream in(path, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const QStringList keysAfter = zyn::IniText::Parse(written).Keys();
    for (const QString& key : keysBefore)
        if (!keysAfter.contains(key))
            std::abort();
    // QSettings caches files by name: a name of its own for this reading.
    const std::filesystem::path copy = zyn::fuzz::WriteScratchFile(
        ("settings-" + std::to_string(++g_settingsCopies) + ".ini").c_str(), reinterpret_cast<const std::uint8_t*>(written.data()),
        written.size());
    {
        QSettings settings(QString::fromStdString(copy.string()), QSettings::IniFormat);
        QStringList theirs = settings.allKeys();
        theirs.sort();
        if (theirs != keysAfter)
            std::abort();
    }
    std::filesystem::remove(copy, ec);
}
