#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "platform/settings/IniText.h"
#include "platform/settings/Profile.h"

#include <QDataStream>
#include <QIODevice>
#include <QSettings>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

// The settings file as the store finds it on disk: whatever it holds, reads
// answer, a write keeps a damaged file beside it and lands, no key the file
// held is lost by it, QSettings reads the same keys from the new file with
// the values it read from the old one, the new file written again is the
// same, and the value written reads back from a fresh store. A write of the
// value the file holds already leaves it as it is.
namespace
{
unsigned long g_settingsCopies = 0;

// QSettings caches files by name: a name of its own for each reading.
std::filesystem::path FreshCopy(std::string_view bytes)
{
    return zyn::fuzz::WriteScratchFile(("settings-" + std::to_string(++g_settingsCopies) + ".ini").c_str(),
                                       reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

QByteArray Streamed(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return bytes;
}

// Two values are the same when they compare equal (an empty text and a null
// one do), or when they stream the same: a streamed value can hold a type
// that has no comparison.
bool Same(const QVariant& a, const QVariant& b)
{
    return a == b || Streamed(a) == Streamed(b);
}

// What QSettings reads: every key it lists, sorted, and the value of each it
// can look up by that name (not an empty one, nor one with doubled, leading
// or trailing slashes).
struct Reading
{
    QStringList keys;
    std::map<QString, QVariant> values;
};

Reading QSettingsReading(std::string_view bytes)
{
    const std::filesystem::path copy = FreshCopy(bytes);
    Reading reading;
    {
        QSettings settings(QString::fromStdString(copy.string()), QSettings::IniFormat);
        reading.keys = settings.allKeys();
        reading.keys.sort();
        for (const QString& key : reading.keys)
            if (!key.isEmpty() && !key.startsWith(u'/') && !key.endsWith(u'/') && !key.contains(u"//"))
                reading.values[key] = settings.value(key);
    }
    std::error_code ec;
    std::filesystem::remove(copy, ec);
    return reading;
}
} // namespace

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
    const Reading before = QSettingsReading(text);
    {
        zyn::Profile profile(path);
        int told = 0;
        profile.SetReporter([&](const CString&) { ++told; });
        (void)profile.GetProfileString("Settings", "LogFileName", "");
        (void)profile.GetProfileInt("Settings", "LogToFile", 0);
        for (const CString& key : profile.GetKeys("Settings"))
            (void)profile.GetProfileString("Settings", key.GetString(), "");
        const bool heldAlready = profile.GetProfileString("Fuzz", "Written", "") == CString("value 1");
        if (!profile.WriteProfileString("Fuzz", "Written", "value 1"))
            std::abort();
        std::ifstream in(path, std::ios::binary);
        if (const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            after == text)
        {
            // Not written: only when the file held the value already.
            if (!heldAlready || told != 0 || std::filesystem::exists(kept))
                std::abort();
            return;
        }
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
    const zyn::IniText after = zyn::IniText::Parse(written);
    const QStringList keysAfter = after.Keys();
    for (const QString& key : keysBefore)
        if (!keysAfter.contains(key))
            std::abort();
    if (after.Bytes() != written)
        std::abort();
    const Reading reading = QSettingsReading(written);
    if (reading.keys != keysAfter)
        std::abort();
    // Only the section the store wrote to (found regardless of case) may
    // read otherwise than before.
    for (const auto& [key, value] : before.values)
        if (key.section(u'/', 0, 0).compare(u"Fuzz", Qt::CaseInsensitive) != 0 &&
            (!reading.values.contains(key) || !Same(reading.values.at(key), value)))
            std::abort();
}
