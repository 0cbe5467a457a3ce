#include "platform/settings/GivenUpRecord.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/settings/ProcLocks.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace zyn
{
namespace
{
// When the process `pid` started (the kernel's clock ticks since the
// machine started, /proc/<pid>/stat's 22nd field).
std::optional<std::string> StartOf(pid_t pid)
{
    const std::optional<std::string> fields = ProcStatFields(pid);
    if (!fields)
        return std::nullopt;
    std::istringstream in(*fields);
    std::string field;
    constexpr int kStartField = 19; // counted from the state, the 3rd field
    for (int i = 0; in >> field; ++i)
        if (i == kStartField)
            return field;
    return std::nullopt;
}
} // namespace

GivenUpRecord::GivenUpRecord(const std::filesystem::path& settingsFile)
    : m_settingsFile(settingsFile), m_name(settingsFile.string() + ".writers-given-up")
{
}

std::string GivenUpRecord::WriterLine(pid_t pid)
{
    const std::optional<std::string> start = StartOf(pid);
    return start ? "writer " + std::to_string(pid) + ' ' + *start : std::string();
}

std::string GivenUpRecord::BootLine()
{
    // A new one at every boot of the machine.
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    return std::getline(in, id) && !id.empty() ? "boot " + id : std::string();
}

void GivenUpRecord::Remember(const WritersGivenUp& givenUp) const
{
    const std::string boot = BootLine();
    std::string text = boot.empty() ? std::string() : boot + '\n';
    for (const pid_t pid : givenUp.writers)
    {
        const std::string line = WriterLine(pid);
        if (line.empty())
        {
            Forget(); // an older record would name writers no longer given up on
            return;
        }
        text += line + '\n';
    }
    text += "stamp " + givenUp.stamp + '\n';
    AtomicFile::Replace(m_name, text, nullptr, m_settingsFile);
}

std::optional<WritersGivenUp> GivenUpRecord::Recall() const
{
    std::string text;
    if (!RegularFile::ReadAll(m_name, text))
        return std::nullopt;
    const std::string boot = BootLine();
    WritersGivenUp givenUp;
    bool thisBoot = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("stamp ", 0) == 0)
            givenUp.stamp = line.substr(6);
        else if (line.rfind("boot ", 0) == 0)
            thisBoot = !boot.empty() && line == boot;
        else
        {
            long long pid = 0;
            std::istringstream words(line);
            std::string word;
            if (!(words >> word >> pid) || word != "writer" || pid <= 0 ||
                WriterLine(static_cast<pid_t>(pid)) != line)
                return std::nullopt;
            givenUp.writers.push_back(static_cast<pid_t>(pid));
        }
    }
    // No writer line: the kernel told of a writer nobody could name.
    if (!thisBoot || givenUp.stamp.empty())
        return std::nullopt;
    return givenUp;
}

void GivenUpRecord::Forget() const
{
    ::unlink(m_name.c_str());
}
} // namespace zyn
