#include "platform/settings/SteadyRead.h"

#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "platform/settings/LargePages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn
{
namespace
{
// The file's bytes; a file that is not there yet reads as empty. False,
// with the reason, when something is there that cannot be read: a FIFO or a
// device is never waited on. When the file holds `known` (given), `same` is
// set and `bytes` left empty: a large file is compared as it is read rather
// than kept twice (new memory costs more than reading).
bool ReadSettingsFile(const std::filesystem::path& file, const std::string* known, std::string& bytes,
                      bool& same, std::string& why)
{
    bytes.clear();
    same = false;
    struct stat st
    {
    };
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT)
    {
        same = known && known->empty();
        return true;
    }
    const RegularFile opened = RegularFile::Open(file, O_RDONLY);
    if (!opened.IsOpen())
    {
        why = opened.ErrorText();
        return false;
    }
    bool matching = known != nullptr;
    if (::fstat(opened.Descriptor(), &st) == 0 &&
        (!known || static_cast<std::size_t>(st.st_size) != known->size()))
    {
        matching = false;
        bytes.reserve(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
        AdviseLargePages(bytes.data(), bytes.capacity());
    }
    std::size_t matched = 0;
    char buffer[64 * 1024];
    for (;;)
    {
        const ssize_t got = ::read(opened.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            why = std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        const auto size = static_cast<std::size_t>(got);
        if (matching && matched + size <= known->size() &&
            std::memcmp(known->data() + matched, buffer, size) == 0)
        {
            matched += size;
            continue;
        }
        if (matching)
        {
            // It differs from here on: what matched is the file's start.
            matching = false;
            bytes.assign(*known, 0, matched);
        }
        bytes.append(buffer, size);
    }
    if (matching && matched == known->size())
    {
        same = true;
        return true;
    }
    if (matching)
        bytes.assign(*known, 0, matched); // cut short
    return true;
}

} // namespace

SteadyRead ReadSteadily(const std::filesystem::path& file, const std::string* known, std::uint64_t& reads,
                        int attempts)
{
    SteadyRead read;
    std::uint32_t pauseMs = 1;
    for (int attempt = 1;; ++attempt)
    {
        read.stamp = FileStamp::Of(file);
        read.taken = FileStamp::Clock::now();
        ++reads;
        read.readable = ReadSettingsFile(file, known, read.bytes, read.same, read.why);
        if (!read.readable)
            return read;
        read.steady = FileStamp::Of(file) == read.stamp &&
                      read.stamp.Holds(read.same ? known->size() : read.bytes.size());
        if (read.steady || attempt >= attempts)
            return read;
        zyn::Sleep(pauseMs);
        pauseMs *= 2;
    }
}
} // namespace zyn
