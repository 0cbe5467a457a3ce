#include "platform/settings/Profile.h"

#include "platform/Numbers.h"
#include "platform/RegularFile.h"
#include "platform/TextEncoding.h"
#include "platform/settings/FileStamp.h"
#include "platform/settings/IniText.h"
#include "platform/settings/ProfileCounts.h"
#include "platform/settings/ProfileKeys.h"
#include "platform/settings/ProfileLock.h"
#include "platform/settings/ProfileParts.h"
#include "platform/settings/SaveTexts.h"
#include "platform/settings/SaveWorker.h"
#include "platform/settings/SteadyRead.h"
#include "platform/settings/TurnWriters.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn
{
namespace
{
bool IsUsableName(const char* name)
{
    return name && *name;
}

// Where QSettings keeps the per-user INI file of an organisation's
// application. Found without asking QSettings: it reads the file as it is
// made, and a FIFO in its place would hold the start for ever.
std::filesystem::path DefaultFile(const CString& organisation, const CString& application)
{
    const std::filesystem::path folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    return folder / organisation.str() / (application.str() + ".ini");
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
    if (!(base == 16 ? IsXDigit(*p) : IsDigit(*p)))
        return false;
    const ParsedInteger parsed = ParseUnsigned(p, base);
    if (parsed.overflow || *parsed.end != '\0')
        return false;
    if (negative && parsed.bits > 0x80000000u)
        return false;
    value = negative ? 0u - parsed.bits : parsed.bits;
    return true;
}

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

struct Profile::Located
{
    QString group; // stored (encoded) section name, empty when the section does not exist
    QString key;   // stored (encoded) key name, empty when the key does not exist
    QString path() const { return group + u'/' + key; }
};

Profile::Profile(const CString& organisation, const CString& application)
    : Profile(DefaultFile(organisation, application))
{
}

Profile::Profile(std::filesystem::path iniFile) : Profile(std::move(iniFile), ProfileLock::kStalledMs) {}

Profile::Profile(std::filesystem::path iniFile, std::uint32_t stalledMs)
    : m_file(std::move(iniFile)), m_stalledMs(stalledMs), m_writerLooks(std::make_unique<WriterLooks>(m_file)),
      m_givenUp(std::make_unique<GivenUp>())
{
}

Profile::~Profile()
{
    // Whatever a worker could not save yet gets its last try.
    constexpr std::uint32_t kLastTryMs = 2000;
    if (m_saver)
        FinishSaves(kLastTryMs);
}

bool LooksDamaged(std::string_view text)
{
    return text.find('\0') != std::string_view::npos || !IsValidUtf8(text) || IniText::HasMalformedLine(text);
}

void Profile::SetReporter(Reporter reporter)
{
    std::vector<CString> untold;
    {
        const std::lock_guard lock(m_reportMutex);
        m_reporter = std::move(reporter);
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

CString Profile::FileProblem() const
{
    struct stat st
    {
    };
    if (::stat(m_file.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {}; // not there yet, or a file (one that cannot be read is told when it is written)
    std::string bytes;
    std::string why;
    if (RegularFile::ReadAll(m_file, bytes, &why))
        return {};
    return CString::Formatted("The settings file %s cannot be used: %s. Move it out of the way and start again.",
                              m_file.string().c_str(), why.c_str());
}

std::string Profile::LastWriteError() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastWriteError;
}

const ProfileKeys& Profile::Read(bool* current) const
{
    if (current)
        *current = true;
    // The bytes are read after the stamp is taken: a change during the read
    // shows in the stamp, or the stamp does not speak for the file yet.
    if (m_cache && m_cache->settled && m_cache->stamp == FileStamp::Of(m_file))
        return m_cache->keys;
    // One try, on whatever thread asks: while another program rewrites the
    // file, the keys read before stay (the next read looks again); only a
    // save, in its turn, waits for the file to hold still.
    std::uint64_t reads = 0;
    SteadyRead read = ReadSteadily(m_file, m_cache ? m_cache->bytes.get() : nullptr, reads, 1);
    m_reads += reads;
    if (read.readable && !read.steady && m_cache && !m_cache->unreadable)
    {
        if (current)
            *current = false;
        m_cache->settled = false;
        return m_cache->keys;
    }
    const FileStamp::Clock::time_point seen =
        m_cache && m_cache->stamp == read.stamp ? m_cache->seen : read.taken;
    if (!read.readable)
    {
        read.bytes.clear(); // read as having no keys
        read.same = m_cache && m_cache->bytes->empty();
    }
    // A stamp that changed but bytes that did not (a save of the same keys,
    // a file changed too lately to trust its stamp): nothing to parse. Read
    // anew, the keys get the changes not saved yet again.
    if (!read.same || (read.readable && m_cache->unreadable))
    {
        m_cache = Parsed(std::move(read.bytes));
        if (read.readable)
            for (const std::shared_ptr<PendingChange>& pending : m_pending)
                pending->change(m_cache->keys);
    }
    m_cache->unreadable = !read.readable;
    m_cache->stamp = read.stamp;
    m_cache->seen = seen;
    // A file that kept changing while it was read is read again next time.
    m_cache->settled = read.steady && read.stamp.SpeaksFor(seen, read.taken);
    if (current)
        *current = read.readable && read.steady;
    return m_cache->keys;
}

std::unique_ptr<Profile::Cache> Profile::Parsed(std::string bytes) const
{
    ++m_parses;
    auto cache = std::make_unique<Cache>();
    cache->bytes = std::make_shared<std::string>(std::move(bytes));
    cache->keys = ProfileKeys(IniText::Parse(cache->bytes));
    return cache;
}

ProfileReadCounts ReadCountsOf(const Profile& profile)
{
    return {profile.m_reads, profile.m_parses, profile.m_writerLooks->Scans(), profile.m_saves};
}

bool Profile::Change(std::function<bool(ProfileKeys&)> change, std::string what)
{
    // First on the keys as the file holds them now: a change that changes
    // no value (most saves of a start: a choice as it was) is known from
    // them alone, and neither waits its turn nor reads or writes the file.
    // A change that does is made to them at once, so every read sees it,
    // and kept until its save landed.
    auto pending = std::make_shared<PendingChange>();
    std::unique_lock lock(m_mutex);
    bool current = false;
    Read(&current);
    if (!m_cache->unreadable)
    {
        const std::uint64_t changes = m_cache->keys.Text().Changes();
        if (!change(m_cache->keys))
            return false; // nothing to delete
        if (current && m_cache->keys.Text().Changes() == changes)
            return true;
    }
    pending->change = std::move(change);
    pending->what = std::move(what);
    m_pending.push_back(pending);
    // Once the program ends, a change waits for the end's last try.
    const std::stop_token ending = m_ending.get_token();
    if (ending.stop_requested())
        return true;
    if (!m_saver)
    {
        lock.unlock();
        std::vector<CString> tell;
        {
            const std::lock_guard save(m_saveMutex);
            SavePending(m_stalledMs, ending, false, tell);
        }
        // Told outside the locks: whoever listens may well write a setting.
        TellAll(tell);
        lock.lock();
        return pending->landed.value_or(ending.stop_requested());
    }
    m_saver->worker->Wake();
    // Written by whoever the worker tells (a listener that keeps a setting):
    // the worker saves it next, and never waits for itself.
    if (m_saver->worker->OnWorker())
        return true;
    // Changes before this one wait for another program already: this one
    // joins them without waiting, and lands with them.
    if (m_saver->holdMs && m_saver->behind)
        return true;
    return m_saver->holdMs ? HoldFor(lock, pending, *m_saver->holdMs) : WaitItOut(lock, pending);
}

bool Profile::HoldFor(std::unique_lock<std::mutex>& lock, const std::shared_ptr<PendingChange>& pending,
                      std::uint32_t holdMs)
{
    // The hold counts from the moment the change was asked for and covers
    // all the save does: its turn, QSettings' lock, a program writing the
    // file, a look at the processes, the disk's flush.
    const std::stop_token ending = m_ending.get_token();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs);
    m_saved.wait_until(lock, until,
                       [&] { return pending->landed || pending->kept || ending.stop_requested() || !m_saver; });
    if (pending->landed)
        return *pending->landed;
    if (ending.stop_requested())
        return true;
    if (!m_saver)
    {
        m_saved.wait(lock, [&] { return pending->landed.has_value(); }); // the end's last try has it
        return *pending->landed;
    }
    // Past the hold the change stays, reads see it, and it lands once what
    // the save waits for lets go; the status bar says what that is.
    m_saver->behind = true;
    const CString text = WaitingText(true, pending->kept);
    lock.unlock();
    TellWaiting(text);
    return true;
}

bool Profile::WaitItOut(std::unique_lock<std::mutex>& lock, const std::shared_ptr<PendingChange>& pending)
{
    const std::stop_token ending = m_ending.get_token();
    const auto landed = [&] { return pending->landed.has_value() || ending.stop_requested(); };
    // Said once the save waited a moment for another program.
    const auto tellAfter = std::chrono::milliseconds(kTellWaitingMs);
    const auto waitedLong = [&]
    {
        return m_saver && m_saver->waitingSince &&
               std::chrono::steady_clock::now() - *m_saver->waitingSince >= tellAfter;
    };
    while (!landed() && !waitedLong())
    {
        if (m_saver && m_saver->waitingSince)
            m_saved.wait_until(lock, *m_saver->waitingSince + tellAfter, landed);
        else
            m_saved.wait(lock, [&] { return landed() || (m_saver && m_saver->waitingSince); });
    }
    if (!landed())
    {
        const CString text = WaitingText(false, false);
        lock.unlock();
        TellWaiting(text);
        lock.lock();
        m_saved.wait(lock, landed);
    }
    return pending->landed.value_or(true);
}

void Profile::SaveIs(SaveStep step, const std::vector<pid_t>& writers)
{
    bool begins = false;
    CString now;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_saver || (m_saver->step == step && m_saver->writers == writers))
            return;
        m_saver->step = step;
        m_saver->writers = writers;
        const bool onAnother = step == SaveStep::Turn || step == SaveStep::QtLock || step == SaveStep::Writer ||
                               step == SaveStep::Quiet;
        if (onAnother && !m_saver->waitingSince)
        {
            m_saver->waitingSince = std::chrono::steady_clock::now();
            begins = true;
        }
        // A write that stopped waiting for the save hears what it waits for
        // now (the steps between two waits pass too soon to be told).
        if (m_saver->behind && step != SaveStep::Working)
            now = WaitingText(true, false);
    }
    if (begins)
        m_saved.notify_all();
    if (!now.IsEmpty())
        TellWaiting(now);
}

CString Profile::WaitingText(bool held, bool kept) const
{
    const std::string file = m_file.string();
    // A save that gave up keeps its changes and says why, as it told.
    if (kept || !m_saver)
        return CString::Formatted("Settings are not saved yet: the save gave up waiting, as %s (%s). They are saved "
                                  "as soon as that program lets go.",
                                  m_lastWriteError.c_str(), file.c_str());
    // The reason first: the status bar may show no more than its start.
    std::string reason;
    const char* until = "They are saved as soon as it lets go.";
    switch (m_saver->step)
    {
    case SaveStep::Turn:
        reason = "another copy of this program holds its turn to save " + file;
        break;
    case SaveStep::QtLock:
        reason = "another program holds the lock " + file + ".lock";
        break;
    case SaveStep::Writer:
        reason = "another program" +
                 (m_saver->writers.empty() ? std::string() : " (" + ProcessesText(m_saver->writers) + ")") +
                 " is writing " + file;
        break;
    case SaveStep::Quiet:
        reason = file + " changed a moment ago, and a program this user cannot see may still be writing it";
        until = "They are saved once it has rested for a second.";
        break;
    case SaveStep::Disk:
        reason = "the disk has not taken " + file + " yet";
        until = "They are saved as soon as it has.";
        break;
    case SaveStep::Working:
        reason = "the save of " + file + " is not through yet";
        until = "They are saved as soon as it is.";
        break;
    }
    if (held)
        return CString::Formatted("Settings are not saved yet: %s. %s", reason.c_str(), until);
    return CString::Formatted("Settings are not saved yet: %s; waiting up to %s s for it.", reason.c_str(),
                              SecondsText(m_stalledMs).c_str());
}

void Profile::EndWaits()
{
    m_ending.request_stop();
    {
        const std::lock_guard lock(m_mutex);
        if (m_saver)
            m_saver->worker->AskToStop(); // cuts the wait of a save it runs
    }
    m_saved.notify_all();
}

void Profile::TellWaiting(const CString& text)
{
    Waiting waiting;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_saver || m_saver->told == text)
            return;
        m_saver->told = text;
        waiting = m_saver->waiting;
    }
    if (waiting)
        waiting(text);
}

void Profile::TellAll(const std::vector<CString>& texts)
{
    for (const CString& text : texts)
        Tell(text);
}

bool Profile::SaveOnTheWorker(std::stop_token stop)
{
    bool keep = false;
    {
        const std::lock_guard lock(m_mutex);
        keep = m_saver && m_saver->holdMs.has_value();
    }
    Saved saved = Saved::Landed;
    std::vector<CString> tell;
    {
        const std::lock_guard save(m_saveMutex);
        saved = SavePending(m_stalledMs, stop, keep, tell);
    }
    TellAll(tell);
    if (stop.stop_requested())
        return false;
    CString text;
    {
        const std::lock_guard lock(m_mutex);
        if (saved == Saved::Kept)
            text = WaitingText(true, true);
        else if (!m_pending.empty())
            return false; // changes asked for meanwhile: the worker saves them next
    }
    // Kept, it says why; landed or let go, every change is through.
    TellWaiting(text);
    return saved == Saved::Kept;
}

void Profile::SaveOnAWorker(std::optional<std::uint32_t> holdMs, Waiting waiting)
{
    const std::lock_guard lock(m_mutex);
    if (!m_saver)
        m_saver = std::make_unique<Saver>();
    m_saver->holdMs = holdMs;
    m_saver->waiting = std::move(waiting);
    if (!m_saver->worker)
        m_saver->worker =
            std::make_unique<SaveWorker>([this](std::stop_token stop) { return SaveOnTheWorker(stop); }, m_file);
}

bool Profile::FinishSaves(std::uint32_t boundMs)
{
    SaveWorker* worker = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (m_saver)
            worker = m_saver->worker.get();
    }
    // Out of the lock: the worker takes it on its way out.
    if (worker)
        worker->Stop();
    std::unique_ptr<Saver> saver;
    {
        const std::lock_guard lock(m_mutex);
        saver = std::move(m_saver);
    }
    // A write held by the worker waits for the try below now.
    m_saved.notify_all();
    Pending left;
    std::vector<CString> tell;
    Saved saved = Saved::Landed;
    {
        const std::lock_guard save(m_saveMutex);
        {
            const std::lock_guard lock(m_mutex);
            left = m_pending;
        }
        if (!left.empty())
        {
            m_lastTry = true;
            saved = SavePending(boundMs, {}, false, tell);
            m_lastTry = false;
        }
    }
    TellAll(tell);
    if (saved == Saved::Landed)
        return true;
    std::string why;
    {
        const std::lock_guard lock(m_mutex);
        why = m_lastWriteError;
    }
    // Which settings, each once, in the order they were first changed; a
    // long list is cut short (a run that changed a hundred keys).
    constexpr std::size_t kNamed = 8;
    std::vector<std::string> named;
    for (const std::shared_ptr<PendingChange>& change : left)
        if (std::find(named.begin(), named.end(), change->what) == named.end())
            named.push_back(change->what);
    std::string which;
    for (std::size_t i = 0; i < named.size() && i < kNamed; ++i)
        which += (i == 0 ? "" : ", ") + named[i];
    if (named.size() > kNamed)
        which += " and " + std::to_string(named.size() - kNamed) + " more";
    const std::size_t count = left.size();
    Tell(CString::Formatted("The settings file %s could not be written before the program ended: %s. %zu change%s "
                            "of the settings made in this run %s lost: %s.",
                            m_file.string().c_str(), why.c_str(), count, count == 1 ? "" : "s",
                            count == 1 ? "is" : "are", which.c_str()));
    return false;
}

bool Profile::SavesPending() const
{
    const std::lock_guard lock(m_mutex);
    return !m_pending.empty();
}

std::size_t Profile::PendingCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_pending.size();
}

Profile::Located Profile::Locate(const ProfileKeys& keys, const char* section, const char* entry) const
{
    Located where;
    if (!IsUsableName(section))
        return where;
    where.group = keys.Section(QString::fromUtf8(section));
    if (where.group.isEmpty() || !IsUsableName(entry))
        return where;
    where.key = keys.Key(where.group, QString::fromUtf8(entry));
    return where;
}

std::optional<QVariant> Profile::Stored(const char* section, const char* entry) const
{
    const std::lock_guard lock(m_mutex);
    const ProfileKeys& keys = Read();
    const Located where = Locate(keys, section, entry);
    if (where.key.isEmpty())
        return std::nullopt;
    return keys.Text().Value(where.path());
}

unsigned int Profile::GetProfileInt(const char* section, const char* entry, int defaultValue) const
{
    const unsigned int fallback = static_cast<unsigned int>(defaultValue);
    const std::optional<QVariant> v = Stored(section, entry);
    unsigned int value = 0;
    if (!v || IsBinary(*v) || !ParseStoredInt(AsText(*v), value))
        return fallback;
    return value;
}

CString Profile::GetProfileString(const char* section, const char* entry, const char* defaultValue) const
{
    const CString fallback(defaultValue ? defaultValue : "");
    const std::optional<QVariant> v = Stored(section, entry);
    if (!v || IsBinary(*v))
        return fallback;
    return CString::FromQString(AsText(*v));
}

bool Profile::GetProfileBinary(const char* section, const char* entry, std::vector<std::uint8_t>& data) const
{
    data.clear();
    const std::optional<QVariant> v = Stored(section, entry);
    if (!v || !IsBinary(*v))
        return false;
    const QByteArray bytes = v->toByteArray();
    data.assign(bytes.begin(), bytes.end());
    return true;
}

bool Profile::Store(const char* section, const char* entry, std::function<void(ProfileKeys&, const QString&)> set)
{
    if (!IsUsableName(section) || !IsUsableName(entry))
        return false;
    // Kept until the save lands, and made again to the file as it is then:
    // everything it needs is its own.
    return Change(
        [this, section = std::string(section), entry = std::string(entry), set = std::move(set)](ProfileKeys& keys)
        {
            Located where = Locate(keys, section.c_str(), entry.c_str());
            if (where.group.isEmpty())
                where.group = ProfileKeys::Encoded(QString::fromStdString(section));
            if (where.key.isEmpty())
                where.key = ProfileKeys::Encoded(QString::fromStdString(entry));
            set(keys, where.path());
            return true;
        },
        std::string(section) + '/' + entry);
}

bool Profile::WriteProfileStrings(const char* section,
                                  const std::vector<std::pair<CString, CString>>& entries)
{
    if (!IsUsableName(section))
        return false;
    for (const auto& [entry, value] : entries)
        if (!IsUsableName(entry.GetString()))
            return false;
    return Change(
        [this, section = std::string(section), entries](ProfileKeys& keys)
        {
            for (const auto& [entry, value] : entries)
            {
                Located where = Locate(keys, section.c_str(), entry.GetString());
                if (where.group.isEmpty())
                    where.group = ProfileKeys::Encoded(QString::fromStdString(section));
                if (where.key.isEmpty())
                    where.key = ProfileKeys::Encoded(QString::fromUtf8(entry.GetString()));
                keys.SetText(where.path(), value.ToQString());
            }
            return true;
        },
        entries.size() == 1 ? std::string(section) + '/' + entries.front().first.str()
                            : std::string(section) + " (" + std::to_string(entries.size()) + " keys)");
}

bool Profile::WriteProfileInt(const char* section, const char* entry, int value)
{
    return Store(section, entry,
                 [value](ProfileKeys& keys, const QString& key)
                 { keys.SetText(key, QString::number(value)); });
}

bool Profile::WriteProfileString(const char* section, const char* entry, const char* value)
{
    if (!entry)
        return DeleteSection(section);
    if (!value)
        return DeleteKey(section, entry);
    return Store(section, entry,
                 [text = QString::fromUtf8(value)](ProfileKeys& keys, const QString& key) { keys.SetText(key, text); });
}

bool Profile::WriteProfileBinary(const char* section, const char* entry, const void* data, std::size_t size)
{
    if (!data && size != 0)
        return false;
    return Store(section, entry,
                 [bytes = QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size))](
                     ProfileKeys& keys, const QString& key) { keys.SetBytes(key, bytes); });
}

bool Profile::HasKey(const char* section, const char* entry) const
{
    const std::lock_guard lock(m_mutex);
    return !Locate(Read(), section, entry).key.isEmpty();
}

bool Profile::DeleteKey(const char* section, const char* entry)
{
    if (!IsUsableName(section) || !IsUsableName(entry))
        return false;
    return Change(
        [this, section = std::string(section), entry = std::string(entry)](ProfileKeys& keys)
        {
            const Located where = Locate(keys, section.c_str(), entry.c_str());
            return !where.key.isEmpty() && keys.Remove(where.path());
        },
        std::string(section) + '/' + entry + " (removed)");
}

bool Profile::DeleteSection(const char* section)
{
    if (!IsUsableName(section))
        return false;
    return Change(
        [this, section = std::string(section)](ProfileKeys& keys)
        {
            const Located where = Locate(keys, section.c_str(), nullptr);
            return !where.group.isEmpty() && keys.Remove(where.group);
        },
        std::string(section) + " (removed)");
}

std::vector<CString> Profile::GetKeys(const char* section) const
{
    std::vector<CString> names;
    const std::lock_guard lock(m_mutex);
    const ProfileKeys& keys = Read();
    const Located where = Locate(keys, section, nullptr);
    if (where.group.isEmpty())
        return names;
    for (const QString& key : keys.Keys(where.group))
        names.push_back(CString::FromQString(ProfileKeys::Decoded(key)));
    return names;
}

namespace
{
std::mutex g_profileMutex;
std::unique_ptr<Profile> g_profile;
// Set once the program ends (EndSettingsWaits): for good, the process ends.
bool g_ending = false;
} // namespace

Profile& GetProfile()
{
    const std::lock_guard lock(g_profileMutex);
    if (!g_profile)
    {
        g_profile = std::make_unique<Profile>(kProfileOrganisation, kProfileApplication);
        if (g_ending)
            g_profile->EndWaits();
    }
    return *g_profile;
}

void EndSettingsWaits()
{
    // Under the lock: the settings start-up opens in place of the first
    // ones are not made to wait, and the ones given up are not gone yet.
    const std::lock_guard lock(g_profileMutex);
    g_ending = true;
    if (g_profile)
        g_profile->EndWaits();
}

void OpenProfile(const CString& organisation, const CString& application)
{
    ReplaceProfile(std::make_unique<Profile>(organisation, application));
}

std::unique_ptr<Profile> ReplaceProfile(std::unique_ptr<Profile> profile)
{
    const std::lock_guard lock(g_profileMutex);
    // Whoever listens for the settings' problems keeps listening to the new file.
    if (profile && g_profile && !profile->GetReporter())
        profile->SetReporter(g_profile->GetReporter());
    if (profile && g_ending)
        profile->EndWaits();
    std::swap(g_profile, profile);
    return profile;
}
} // namespace zyn
