#include "FuzzScratch.h"
#include "FuzzTarget.h"

#include "platform/settings/GivenUpRecord.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

// The record of the writers a settings save gave up on, as the next save
// finds it beside the settings file, whatever it holds. A record it accepts
// names only live processes of this boot; kept again and read back, it reads
// the same. "@boot" and "@self" in the input stand for this boot's line and
// this process's writer line, so that inputs reach a record that is taken.
namespace
{
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
} // namespace

ZYN_FUZZ_TARGET(writers_given_up)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ReplaceAll(text, "@boot", zyn::GivenUpRecord::BootLine());
    ReplaceAll(text, "@self", zyn::GivenUpRecord::WriterLine(::getpid()));
    const std::filesystem::path settings = zyn::fuzz::Scratch() / "given-up.ini";
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << "[Settings]\n";
    const zyn::GivenUpRecord record(settings);
    std::ofstream(record.Name(), std::ios::binary | std::ios::trunc) << text;

    const std::optional<zyn::WritersGivenUp> read = record.Recall();
    if (read)
    {
        if (read->stamp.empty())
            std::abort(); // a record without the file's stamp is never taken
        for (const pid_t pid : read->writers)
            if (zyn::GivenUpRecord::WriterLine(pid).empty())
                std::abort(); // names a process that is not running
        record.Remember(*read);
        if (record.Recall() != read)
            std::abort();
    }
    record.Forget();
    if (std::filesystem::exists(record.Name()))
        std::abort();
    std::error_code ec;
    std::filesystem::remove(settings, ec);
}
