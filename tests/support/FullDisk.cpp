#include "support/FullDisk.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyn::test
{
namespace
{
const char* const kFiller = ".filler";
}

FullDisk::FullDisk()
{
    m_mounted = ::mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
}

FullDisk::~FullDisk()
{
    Free();
    if (m_mounted)
        ::umount2(m_dir.path().c_str(), MNT_DETACH);
}

void FullDisk::Fill(std::size_t roomLeft)
{
    if (m_mounted)
    {
        const int fd = ::open((m_dir / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0)
        {
        }
        // A last partial page may still be free.
        while (::write(fd, block.data(), 1) > 0)
        {
        }
        if (roomLeft > 0)
        {
            // Whole pages given back: the disk counts its room in pages.
            struct stat st
            {
            };
            const off_t page = static_cast<off_t>(block.size());
            const off_t giveBack = (static_cast<off_t>(roomLeft) + page - 1) / page * page;
            if (::fstat(fd, &st) == 0 &&
                ::ftruncate(fd, std::max<off_t>(0, st.st_size / page * page - giveBack)) != 0)
            {
                // It stays full.
            }
        }
        ::close(fd);
        return;
    }
    if (m_limited)
        return;
    // A write past the limit raises SIGXFSZ, which would end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_previous);
    struct rlimit limit = m_previous;
    limit.rlim_cur = roomLeft;
    m_limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void FullDisk::Free()
{
    if (m_limited)
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        m_limited = false;
    }
    std::error_code ec;
    std::filesystem::remove(m_dir / kFiller, ec);
}
} // namespace zyn::test
