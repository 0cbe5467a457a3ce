#include "flash/programming/DownloadTimer.h"

#include "platform/Clock.h"

void DownloadTimer::Start()
{
    m_start = m_blockStart = zyn::GetTickCount();
    m_sum = 0;
    m_blocks = 0;
    m_blocksLeft = 0;
    m_estimate = 0;
    m_minutes = m_seconds = 0;
}

void DownloadTimer::StartBlock()
{
    m_blockStart = zyn::GetTickCount();
}

void DownloadTimer::EndBlock(std::uint32_t bytesLeft, std::uint32_t blockLength)
{
    m_sum += static_cast<std::uint32_t>(zyn::GetTickCount() - m_blockStart) / 1000.0;
    ++m_blocks;
    // A block of no length cannot tell how many are left.
    m_blocksLeft = blockLength ? bytesLeft / blockLength : 0;
    m_estimate = m_sum / m_blocks * m_blocksLeft;
    Split(m_estimate, m_minutes, m_seconds);
}

double DownloadTimer::TotalSeconds() const
{
    return static_cast<std::uint32_t>(zyn::GetTickCount() - m_start) / 1000.0;
}

void DownloadTimer::Split(double seconds, int& minutes, int& rest)
{
    const double m = seconds / 60.0;
    minutes = static_cast<int>(m);
    rest = static_cast<int>((m - minutes) * 60.0);
}
