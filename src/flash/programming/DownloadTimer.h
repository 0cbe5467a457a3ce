#pragma once

#include <cstdint>

// Time estimate of a download from the blocks sent so far.
class DownloadTimer
{
public:
    void Start();
    void StartBlock();
    // `bytesLeft` after this block, `blockLength` the length just sent.
    void EndBlock(std::uint32_t bytesLeft, std::uint32_t blockLength);

    double EstimateSeconds() const { return m_estimate; }
    int EstimateMinutes() const { return m_minutes; }
    int EstimateRestSeconds() const { return m_seconds; }
    // Seconds since Start.
    double TotalSeconds() const;
    static void Split(double seconds, int& minutes, int& rest);

private:
    std::uint32_t m_start = 0;
    std::uint32_t m_blockStart = 0;
    double m_sum = 0;
    std::uint32_t m_blocks = 0;
    std::uint32_t m_blocksLeft = 0;
    double m_estimate = 0;
    int m_minutes = 0;
    int m_seconds = 0;
};
