#include "platform/WholeRecordFile.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace zyn
{
WholeRecordFile::~WholeRecordFile()
{
    Close();
}

bool WholeRecordFile::Open(const std::filesystem::path& path, Mode mode)
{
    Close();
    m_error = 0;
    m_openFailure.clear();
    // A FIFO planted under the name would block the open, and then every
    // record; it is refused like a folder.
    RegularFile file =
        RegularFile::Open(path, O_WRONLY | O_CREAT | (mode == Mode::Append ? O_APPEND : O_TRUNC), 0666);
    if (!file.IsOpen())
    {
        m_error = file.Error();
        m_openFailure = file.ErrorText();
        return false;
    }
    m_descriptor = file.Release();
    return true;
}

bool WholeRecordFile::Write(std::string_view record)
{
    if (m_descriptor < 0 || m_error != 0)
        return false;
    std::size_t landed = 0;
    while (landed < record.size())
    {
        const ssize_t written = ::write(m_descriptor, record.data() + landed, record.size() - landed);
        if (written > 0)
        {
            landed += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A short write is followed by the write that says why (no space,
        // file too large); a write of nothing at all says nothing.
        m_error = written < 0 ? errno : EIO;
        TakeBack(landed);
        return false;
    }
    return true;
}

void WholeRecordFile::TakeBack(std::size_t landed)
{
    if (landed == 0)
        return;
    // The record's bytes are the last of the file, also when it is appended
    // to: the position stands right after them. Shrinking a file needs no
    // room and is allowed beyond the size limit. When it fails (a device, a
    // pipe) there is nothing better to do.
    const off_t end = ::lseek(m_descriptor, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(landed))
    {
        const int ignored = ::ftruncate(m_descriptor, end - static_cast<off_t>(landed));
        (void)ignored;
    }
}

bool WholeRecordFile::Commit()
{
    if (m_descriptor < 0 || m_error != 0)
        return false;
    if (::fsync(m_descriptor) == 0 || errno == EINVAL || errno == EROFS)
        return true;
    m_error = errno;
    return false;
}

bool WholeRecordFile::Close()
{
    if (m_descriptor < 0)
        return true;
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    // Linux closes the descriptor even when close() reports EINTR; calling
    // it again could close a descriptor another thread has just opened.
    if (::close(descriptor) == 0 || errno == EINTR)
        return true;
    if (m_error == 0)
        m_error = errno;
    return false;
}

std::string WholeRecordFile::ErrorText() const
{
    if (!m_openFailure.empty())
        return m_openFailure;
    return std::strerror(m_error);
}
} // namespace zyn
