#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zyn
{
// Writers a save gave up on (none named where only the kernel told of them),
// and the file's stamp then: while the same processes still have it open for
// writing and it is as it was, a later save gives up at once rather than wait
// out its bound again (a program that keeps the file open and writes nothing
// would hold up every save).
struct WritersGivenUp
{
    std::vector<pid_t> writers;
    std::string stamp; // FileStamp::Text() of the file then
    bool operator==(const WritersGivenUp&) const = default;
};

// The record of such a give-up, kept beside the settings file as
// "<file>.writers-given-up", so that the next start, or another copy queued
// behind the one that gave up, does not wait it out again either. It names
// each writer by its pid and the time it started (a pid alone may be given
// to another process later) on this boot of the machine (start times count
// from the boot, and pids begin again after one), and the file's stamp.
//
// The record belongs with the settings file: it is written whole
// (AtomicFile) with that file's owner, group and mode, whoever writes it,
// and a link planted under its name in a shared folder is never followed.
// A record that cannot be read (another user's, from an older start) is
// replaced or removed as one that can; one that cannot be written costs the
// next start the wait, nothing more.
class GivenUpRecord
{
public:
    explicit GivenUpRecord(const std::filesystem::path& settingsFile);

    const std::filesystem::path& Name() const { return m_name; }
    // Keeps `givenUp`. A writer that ended meanwhile leaves nothing to keep:
    // the record is removed then.
    void Remember(const WritersGivenUp& givenUp) const;
    // The writers the record names, when every one of them is the same
    // process still, on this boot.
    std::optional<WritersGivenUp> Recall() const;
    // Removes the record, when there is one.
    void Forget() const;

    // The line a record holds for `pid` as it runs now ("writer 12 3456"),
    // empty once it ended; the boot's line ("boot <id>"), empty where the
    // kernel does not tell the boot apart.
    static std::string WriterLine(pid_t pid);
    static std::string BootLine();

private:
    std::filesystem::path m_settingsFile;
    std::filesystem::path m_name;
};
} // namespace zyn
