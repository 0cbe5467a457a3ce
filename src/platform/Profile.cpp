/*
 * Keeps settings in an INI file, with section and key names matched regardless of case and the
 * Windows profile calls' view of missing values. Each call takes the profile's mutex, opens its
 * own QSettings and uses Locate to turn the caller's names into stored ones. Reads fall back to a
 * default or false, and writes end in Written, which first keeps a copy of a damaged file and then
 * syncs. Problems go to a reporter, or wait in a list until there is one. The process-wide profile
 * at the end is created on first use and can be swapped under its own mutex.
 */
#include "platform/Profile.h"

#include "platform/AtomicFile.h"
#include "platform/Numbers.h"
#include "platform/TextEncoding.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <fstream>
#include <iterator>
#include <system_error>

namespace zyn
{
namespace
{
// The INI layer reads '/' and '\' in a key as group separators; '%' is our own
// escape so that it can tell an escaped separator from a literal one.
QString EncodeName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar ch : name)
    {
        // The escape character is escaped too, otherwise a name that really contains "%2F" would
        // come back as a slash. "a%2F" is stored as "a%252F".
        if (ch == u'%')
            out += u"%25";
        else if (ch == u'/')
            out += u"%2F";
        else if (ch == u'\\')
            out += u"%5C";
        else
            out += ch;
    }
    return out;
}

// Undoes EncodeName in one pass from left to right. "%252F" becomes "%2F" and no further, because
// the decoded '%' is not looked at again. A '%' that starts none of the three escapes, as in a
// hand-edited file, is kept as it is.
QString DecodeName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i)
    {
        // Near the end of the name this view is shorter than three characters and so matches no
        // escape.
        const QStringView rest = QStringView(name).mid(i, 3);
        QChar decoded = name[i];
        bool escaped = true;
        if (rest == u"%25")
            decoded = u'%';
        else if (rest == u"%2F")
            decoded = u'/';
        else if (rest == u"%5C")
            decoded = u'\\';
        else
            escaped = false;
        // Skips the two characters after the '%'; the loop's own step passes the '%' itself.
        if (escaped)
            i += 2;
        out += decoded;
    }
    return out;
}

// Finds the stored name that equals `wanted` regardless of case; the exact
// spelling wins when both exist (a hand-edited file may hold two).
QString FindStoredName(const QStringList& stored, const QString& wanted)
{
    const QString encoded = EncodeName(wanted);
    if (stored.contains(encoded))
        return encoded;
    // Compares decoded names, so escapes play no part in the match. The result is still the stored
    // spelling, which is what QSettings needs to find the value.
    for (const QString& candidate : stored)
        if (DecodeName(candidate).compare(wanted, Qt::CaseInsensitive) == 0)
            return candidate;
    return {};
}

bool IsUsableName(const char* name)
{
    return name && *name;
}

std::filesystem::path DefaultFile(const CString& organisation, const CString& application)
{
    // Used only to learn which path Qt picks for this organisation and application; no value is
    // read or written through it.
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, organisation.ToQString(),
                          application.ToQString());
    return std::filesystem::path(probe.fileName().toStdString());
}

// A text holding one whole integer: an optional '-', then decimal digits or
// "0x" and hexadecimal digits. Surrounding blanks are allowed.
bool ParseStoredInt(const QString& stored, unsigned int& value)
{
    const std::string text = stored.trimmed().toStdString();
    const char* p = text.c_str();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        base = 16;
        p += 2;
    }
    // ParseUnsigned would itself skip blanks and take a sign, so "- 5" or "--5" would pass without
    // this check of the first character.
    if (!(base == 16 ? IsXDigit(*p) : IsDigit(*p)))
        return false;
    const ParsedInteger parsed = ParseUnsigned(p, base);
    // The whole text must be used up: "12abc" is refused, not read as 12.
    if (parsed.overflow || *parsed.end != '\0')
        return false;
    // A negative number must fit a signed 32-bit value, while a positive one may go up to
    // 4294967295. "-1" ends as 0xFFFFFFFF, the same bits as "4294967295".
    if (negative && parsed.bits > 0x80000000u)
        return false;
    value = negative ? 0u - parsed.bits : parsed.bits;
    return true;
}

// The INI layer marks byte arrays in the file and restores them with this type, so binary values
// can be told from text. The int and string getters refuse them, and GetProfileBinary takes
// nothing else.
bool IsBinary(const QVariant& v)
{
    return v.typeId() == QMetaType::QByteArray;
}

QString AsText(const QVariant& v)
{
    // An unquoted comma in a hand-edited file makes the INI layer split the value.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(u", ");
    return v.toString();
}
} // namespace

// The result of Locate. The two names fill in order: a key is present only with its group, so
// path() is meaningful only once both are set, by Locate or by a writer that fills the gaps.
struct Profile::Located
{
    QString group; // stored (encoded) section name, empty when the section does not exist
    QString key;   // stored (encoded) key name, empty when the key does not exist
    QString path() const { return group + u'/' + key; }
};

Profile::Profile(const CString& organisation, const CString& application)
    : m_file(DefaultFile(organisation, application))
{
}

Profile::Profile(std::filesystem::path iniFile) : m_file(std::move(iniFile)) {}

Profile::~Profile() = default;

// Judges raw file bytes. A zero byte or invalid UTF-8 means damage, and so does a line that is not
// blank, a comment, a "[section]" or something with '='. A line cut to "[Win" is therefore caught,
// while a line cut after its '=' is not. An empty text passes.
bool LooksDamaged(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos || !IsValidUtf8(text))
        return true;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos)
            continue;
        // Trimming both ends also removes the '\r' of Windows line ends, which would otherwise
        // hide the closing ']'.
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        const bool fine = line.front() == ';' || line.front() == '#' || line.find('=') != std::string_view::npos ||
                          (line.front() == '[' && line.back() == ']');
        if (!fine)
            return true;
    }
    return false;
}

void Profile::SetReporter(Reporter reporter)
{
    std::vector<CString> untold;
    {
        const std::lock_guard lock(m_reportMutex);
        m_reporter = std::move(reporter);
        // The waiting messages are taken only when there is a reporter to hear them; setting an
        // empty one leaves them queued.
        if (m_reporter)
            untold.swap(m_untold);
    }
    for (const CString& text : untold)
        m_reporter(text);
}

Profile::Reporter Profile::GetReporter() const
{
    const std::lock_guard lock(m_reportMutex);
    return m_reporter;
}

// Delivers a message or queues it for SetReporter. The reporter is copied and called after
// m_reportMutex is released, so it may call GetReporter without blocking on that mutex. The
// writing methods reach this point with m_mutex held, so the reporter runs under that lock.
void Profile::Tell(const CString& text)
{
    Reporter reporter;
    {
        const std::lock_guard lock(m_reportMutex);
        if (!m_reporter)
        {
            m_untold.push_back(text);
            return;
        }
        reporter = m_reporter;
    }
    reporter(text);
}

// Copies a damaged file beside itself, with ".damaged" added to its name, before the first sync
// can overwrite it. The caller holds m_mutex, which also guards the flag.
void Profile::KeepDamagedFileOnce()
{
    if (m_damageChecked)
        return;
    // Set before any check, so each Profile looks at its file once, even when the file is missing
    // or cannot be opened.
    m_damageChecked = true;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(m_file, ec))
        return; // nothing there yet, or no file at all (told when the write fails)
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        return;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!LooksDamaged(text))
        return;
    std::filesystem::path kept = m_file;
    kept += ".damaged";
    // Whole or not at all: a kept copy cut short would hide what was there.
    int why = 0;
    if (!AtomicFile::Replace(kept, text, &why))
        Tell(CString::Formatted("The settings file %s is damaged; it could not be kept (%s) and is written again "
                                "with what could be read.",
                                m_file.string().c_str(), std::generic_category().message(why).c_str()));
    else
        Tell(CString::Formatted("The settings file %s is damaged; it was kept as %s and is written again with what "
                                "could be read.",
                                m_file.string().c_str(), kept.string().c_str()));
}

// The last step of each successful change. The damage check must come before sync, because sync
// rewrites the file with only what Qt could parse, and the unreadable rest would be gone.
bool Profile::Written(QSettings& settings)
{
    KeepDamagedFileOnce();
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    // Reported once per Profile; later failures show only in the return value, so a read-only file
    // does not bring a message with every setting.
    if (!m_toldWriteFailure)
    {
        m_toldWriteFailure = true;
        Tell(CString("Could not write the settings file ") + m_file.string().c_str());
    }
    return false;
}

// A QSettings object per call: it costs a file-time check, sees changes made by
// other processes, and is never shared between threads (the parsed file behind
// it is, under Qt's own lock).
std::unique_ptr<QSettings> Profile::Open() const
{
    return std::make_unique<QSettings>(QString::fromStdString(m_file.string()), QSettings::IniFormat);
}

// Translates the caller's names into stored ones without creating anything. An empty group means
// the section is missing or its name unusable; a group with an empty key means only the entry was
// not found.
Profile::Located Profile::Locate(QSettings& settings, const char* section, const char* entry) const
{
    Located where;
    if (!IsUsableName(section))
        return where;
    where.group = FindStoredName(settings.childGroups(), QString::fromUtf8(section));
    // A null entry asks for the section alone, as DeleteSection and GetKeys do.
    if (where.group.isEmpty() || !IsUsableName(entry))
        return where;
    settings.beginGroup(where.group);
    where.key = FindStoredName(settings.childKeys(), QString::fromUtf8(entry));
    // Must be left again, because path() counts from the root and would otherwise be looked up
    // inside the group.
    settings.endGroup();
    return where;
}

unsigned int Profile::GetProfileInt(const char* section, const char* entry, int defaultValue) const
{
    const std::lock_guard lock(m_mutex);
    const auto open = Open();
    QSettings& settings = *open;
    const Located where = Locate(settings, section, entry);
    // The default passes through as bits, so -1 is returned as 0xFFFFFFFF, just like a stored
    // "-1".
    const unsigned int fallback = static_cast<unsigned int>(defaultValue);
    if (where.key.isEmpty())
        return fallback;
    const QVariant v = settings.value(where.path());
    unsigned int value = 0;
    // A value that is there but is not one whole integer gives the default, the same as a missing
    // key.
    if (IsBinary(v) || !ParseStoredInt(AsText(v), value))
        return fallback;
    return value;
}

CString Profile::GetProfileString(const char* section, const char* entry, const char* defaultValue) const
{
    const std::lock_guard lock(m_mutex);
    const auto open = Open();
    QSettings& settings = *open;
    const Located where = Locate(settings, section, entry);
    const CString fallback(defaultValue ? defaultValue : "");
    if (where.key.isEmpty())
        return fallback;
    const QVariant v = settings.value(where.path());
    if (IsBinary(v))
        return fallback;
    // An empty stored text is returned as empty; the default is only for missing or binary values.
    return CString::FromQString(AsText(v));
}

bool Profile::GetProfileBinary(const char* section, const char* entry, std::vector<std::uint8_t>& data) const
{
    // Cleared before anything can fail, so the caller never sees old bytes after a false return.
    data.clear();
    const std::lock_guard lock(m_mutex);
    const auto open = Open();
    QSettings& settings = *open;
    const Located where = Locate(settings, section, entry);
    if (where.key.isEmpty())
        return false;
    const QVariant v = settings.value(where.path());
    if (!IsBinary(v))
        return false;
    const QByteArray bytes = v.toByteArray();
    data.assign(bytes.begin(), bytes.end());
    return true;
}

// Writes one value under the spelling already in the file, if there is one. Storing "width" where
// "Width" exists updates that key instead of adding a second; names are encoded afresh only when
// Locate finds none.
bool Profile::Store(const char* section, const char* entry, const QVariant& value)
{
    if (!IsUsableName(section) || !IsUsableName(entry))
        return false;
    const std::lock_guard lock(m_mutex);
    const auto open = Open();
    QSettings& settings = *open;
    Located where = Locate(settings, section, entry);
    if (where.group.isEmpty())
        where.group = EncodeName(QString::fromUtf8(section));
    if (where.key.isEmpty())
        where.key = EncodeName(QString::fromUtf8(entry));
    // Changes only the QSettings object's view; the file is written by the sync in Written.
    settings.setValue(where.path(), value);
    return Written(settings);
}

bool Profile::WriteProfileStrings(const char* section,
                                  const std::vector<std::pair<CString, CString>>& entries)
{
    if (!IsUsableName(section))
        return false;
    const std::lock_guard lock(m_mutex);
    const auto open = Open();
    QSettings& settings = *open;
    for (const auto& [entry, value] : entries)
    {
        if (!IsUsableName(entry.GetString()))
            return false;
        // Located anew for each entry, so keys set earlier in this loop are found too: "Size"
        // followed by "size" uses one key, and the later value wins.
        Located where = Locate(settings, section, entry.GetString());
        if (where.group.isEmpty())
            where.group = EncodeName(QString::fromUtf8(section));
        if (where.key.isEmpty())
            where.key = EncodeName(QString::fromUtf8(entry.GetString()));
        settings.setValue(where.path(), value.ToQString());
    }
    // One sync for the whole list, so a long section does not rewrite the file for each entry.
    return Written(settings);
}

bool Profile::WriteProfileInt(const char* section, const char* entry, int value)
{
    // Stored as decimal text, which ParseStoredInt reads back, sign included.
    return Store(section, entry, QString::number(value));
}

// Null pointers mean deletion, as in the Windows calls: no entry removes the whole section, no
// value removes the key. An empty value is stored as an empty text. The deletions return false
// when there was nothing to remove.
bool Profile::WriteProfileString(const char* section, const char* entry, const char* value)
{
    if (!entry)
        return DeleteSection(section);
    if (!value)
        return DeleteKey(section, entry);
    return Store(section, entry, QString::fromUtf8(value));
}

bool Profile::WriteProfileBinary(const char* section, const char* entry, const void* data, std::size_t size)
{
    // Null data is accepted with size 0 and stores an empty array.
    if (!data && size != 0)
        return false;
    const QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return Store(section, entry, bytes);
}

bool Profile::HasKey(const char* section, const char* entry) const
{
    const std::lock_guard lock(m_mutex);
    const auto open = Open();
    QSettings& settings = *open;
    return !Locate(settings, section, entry).key.isEmpty();
}

bool Profile::DeleteKey(const char* section, const char* entry)
{
    const std::lock_guard lock(m_mutex);
    const auto open = Open();
    QSettings& settings = *open;
    const Located where = Locate(settings, section, entry);
    if (where.key.isEmpty())
        return false;
    settings.remove(where.path());
    return Written(settings);
}

bool Profile::DeleteSection(const char* section)
{
    const std::lock_guard lock(m_mutex);
    const auto open = Open();
    QSettings& settings = *open;
    const Located where = Locate(settings, section, nullptr);
    if (where.group.isEmpty())
        return false;
    // Removing a group's name takes all keys below it along.
    settings.remove(where.group);
    return Written(settings);
}

std::vector<CString> Profile::GetKeys(const char* section) const
{
    std::vector<CString> keys;
    const std::lock_guard lock(m_mutex);
    const auto open = Open();
    QSettings& settings = *open;
    const Located where = Locate(settings, section, nullptr);
    if (where.group.isEmpty())
        return keys;
    settings.beginGroup(where.group);
    // Decoded, so callers get names they can pass back to the other methods.
    for (const QString& key : settings.childKeys())
        keys.push_back(CString::FromQString(DecodeName(key)));
    settings.endGroup();
    return keys;
}

bool Profile::Flush()
{
    const std::lock_guard lock(m_mutex);
    const auto open = Open();
    QSettings& settings = *open;
    // The writers sync on their own, so this mainly tells whether the file is in order now; it
    // also triggers the one damage check.
    return Written(settings);
}

namespace
{
std::mutex g_profileMutex;
std::unique_ptr<Profile> g_profile;
} // namespace

// Creates the default profile on first use, under the mutex so that two threads cannot both do it.
// The lock covers only the lookup: the reference must not be used after OpenProfile, which
// destroys the profile it replaces.
Profile& GetProfile()
{
    const std::lock_guard lock(g_profileMutex);
    if (!g_profile)
        g_profile = std::make_unique<Profile>(kProfileOrganisation, kProfileApplication);
    return *g_profile;
}

void OpenProfile(const CString& organisation, const CString& application)
{
    // The former profile comes back as the return value and is destroyed here.
    ReplaceProfile(std::make_unique<Profile>(organisation, application));
}

std::unique_ptr<Profile> ReplaceProfile(std::unique_ptr<Profile> profile)
{
    const std::lock_guard lock(g_profileMutex);
    // Whoever listens for the settings' problems keeps listening to the new file.
    if (profile && g_profile && !profile->GetReporter())
        profile->SetReporter(g_profile->GetReporter());
    // After the swap `profile` holds the former one, which the caller now owns and can put back
    // later. Passing null is allowed: the next GetProfile then creates the default again.
    std::swap(g_profile, profile);
    return profile;
}
} // namespace zyn
