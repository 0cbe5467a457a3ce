#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// One 32768-byte block of a channel's stored mark-up, holding a chain of runs.
// A run is a 24-byte header (previous run, next run, level low and high word,
// tag mask low and high word, 32 bits each) followed by its text; every header
// starts at a multiple of 8 from the buffer start and the gap before it is
// zero-filled. The fill points (when a block is full, when a run switch no
// longer fits) depend on exactly this accounting, and the log view's chunks
// follow the blocks, so it is kept byte for byte.
//
// Runs refer to each other by offset inside the block. A run whose neighbour
// lives in the adjacent block of the channel's list says so with
// kOtherBlock; the channel's block list says which block that is.
class TextBlock
{
public:
    static constexpr std::uint32_t kSize = 32768;
    static constexpr std::uint32_t kHeaderSize = 24;
    static constexpr std::uint32_t kAlignment = 8;
    static constexpr std::uint32_t kNone = 0xffffffffu;
    static constexpr std::uint32_t kOtherBlock = 0xfffffffeu;

    struct RunHeader
    {
        std::uint32_t previous;
        std::uint32_t next;
        std::uint32_t levelLow;
        std::uint32_t levelHigh;
        std::uint32_t maskLow;
        std::uint32_t maskHigh;

        std::uint64_t Level() const { return levelLow | (std::uint64_t{levelHigh} << 32); }
        std::uint64_t Mask() const { return maskLow | (std::uint64_t{maskHigh} << 32); }
    };
    static_assert(sizeof(RunHeader) == kHeaderSize);

    // A new block with its first run at the buffer start. `continuesChain`
    // says whether a run of an earlier block precedes it.
    TextBlock(std::uint64_t level, std::uint64_t mask, bool continuesChain);
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    const char* Buffer() const { return m_buffer.get(); }
    // End of the usable area: the block size while open, the write position
    // at which it was closed afterwards.
    std::uint32_t UsableEnd() const { return m_usableEnd; }
    bool IsClosed() const { return m_writePos == kNone; }
    // kNone once closed.
    std::uint32_t WritePos() const { return m_writePos; }
    std::uint32_t CurrentRun() const { return m_currentRun; }
    unsigned LineCount() const { return m_lineCount; }
    bool IsRemoved() const { return m_removed; }
    void MarkRemoved() { m_removed = true; }

    RunHeader Header(std::uint32_t runOffset) const;
    // Offset one past the run's last byte: the next header in this block,
    // else the write position (open) or the end of the usable area (closed).
    std::uint32_t RunEnd(std::uint32_t runOffset) const;

    // Makes the current run carry these values: in place when it holds no
    // text yet, else by starting a new run. False (and the block closed) when
    // a new header with at least one byte no longer fits; false when closed.
    bool SwitchRun(std::uint64_t level, std::uint64_t mask);
    // Stores one character, switching the run first when the level differs.
    // False when closed or full; a full block is closed.
    bool Put(char ch, std::uint64_t level, std::uint64_t mask)
    {
        // A closed block's write position (kNone) is never below the end.
        if (m_writePos >= m_usableEnd || level != m_runLevel) [[unlikely]]
            return PutSlow(ch, level, mask);
        m_buffer[m_writePos++] = ch;
        if (ch == '\n')
            ++m_lineCount;
        return true;
    }
    // Stores as many characters of `text` as fit, exactly as that many Put
    // calls would, and returns how many that was. None (and the block
    // closed) when the block is full or a needed run switch no longer fits;
    // none when closed.
    std::size_t PutSome(const char* text, std::size_t length, std::uint64_t level, std::uint64_t mask)
    {
        if (m_writePos >= m_usableEnd || level != m_runLevel || length == 0) [[unlikely]]
            return PutSomeSlow(text, length, level, mask);
        const std::size_t count = std::min<std::size_t>(length, m_usableEnd - m_writePos);
        std::memcpy(m_buffer.get() + m_writePos, text, count);
        m_writePos += static_cast<std::uint32_t>(count);
        for (std::size_t i = 0; i < count; ++i)
            m_lineCount += text[i] == '\n' ? 1u : 0u;
        return count;
    }
    // Stores the whole text or nothing; a text that does not fit closes the
    // block. Returns the number of '\n' stored, or -1 when refused.
    int Put(const char* text, std::size_t length, std::uint64_t level, std::uint64_t mask);

    // The chain continues in the next block (called when one is started).
    void LinkToNextBlock();

private:
    void WriteHeader(std::uint32_t offset, const RunHeader& header);
    void Close();
    bool PrepareLevel(std::uint64_t level, std::uint64_t mask);
    bool PutSlow(char ch, std::uint64_t level, std::uint64_t mask);
    std::size_t PutSomeSlow(const char* text, std::size_t length, std::uint64_t level, std::uint64_t mask);

    std::unique_ptr<char[]> m_buffer;
    std::uint32_t m_usableEnd = kSize;
    std::uint32_t m_currentRun = 0;
    std::uint64_t m_runLevel; // the current run's level, as in its header
    std::uint32_t m_writePos = kHeaderSize;
    unsigned m_lineCount = 0;
    bool m_removed = false;
};
