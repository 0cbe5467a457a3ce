#include "log/core/TextBlock.h"

#include <algorithm>
#include <cstring>

namespace
{
TextBlock::RunHeader MakeHeader(std::uint32_t previous, std::uint64_t level, std::uint64_t mask)
{
    return {previous,
            TextBlock::kNone,
            static_cast<std::uint32_t>(level),
            static_cast<std::uint32_t>(level >> 32),
            static_cast<std::uint32_t>(mask),
            static_cast<std::uint32_t>(mask >> 32)};
}
} // namespace

TextBlock::TextBlock(std::uint64_t level, std::uint64_t mask, bool continuesChain)
    // Left uninitialised on purpose: only written bytes are ever read, and
    // the padding between runs is zeroed when it is created.
    : m_buffer(std::make_unique_for_overwrite<char[]>(kSize)), m_runLevel(level)
{
    WriteHeader(0, MakeHeader(continuesChain ? kOtherBlock : kNone, level, mask));
}

TextBlock::RunHeader TextBlock::Header(std::uint32_t runOffset) const
{
    RunHeader header;
    std::memcpy(&header, m_buffer.get() + runOffset, sizeof header);
    return header;
}

void TextBlock::WriteHeader(std::uint32_t offset, const RunHeader& header)
{
    std::memcpy(m_buffer.get() + offset, &header, sizeof header);
}

std::uint32_t TextBlock::RunEnd(std::uint32_t runOffset) const
{
    const std::uint32_t next = Header(runOffset).next;
    if (next != kNone && next != kOtherBlock)
        return next;
    return IsClosed() ? m_usableEnd : m_writePos;
}

void TextBlock::Close()
{
    m_usableEnd = m_writePos;
    m_writePos = kNone;
}

bool TextBlock::SwitchRun(std::uint64_t level, std::uint64_t mask)
{
    if (IsClosed())
        return false;
    RunHeader current = Header(m_currentRun);
    if (current.Level() == level && current.Mask() == mask)
        return true;
    if (m_writePos == m_currentRun + kHeaderSize)
    {
        RunHeader rewritten = MakeHeader(current.previous, level, mask);
        rewritten.next = current.next;
        WriteHeader(m_currentRun, rewritten);
        m_runLevel = level;
        return true;
    }
    const std::uint32_t start = (m_writePos + kAlignment - 1) / kAlignment * kAlignment;
    if (start + kHeaderSize + 1 > m_usableEnd)
    {
        Close();
        return false;
    }
    std::fill(m_buffer.get() + m_writePos, m_buffer.get() + start, '\0');
    WriteHeader(start, MakeHeader(m_currentRun, level, mask));
    current.next = start;
    WriteHeader(m_currentRun, current);
    m_currentRun = start;
    m_runLevel = level;
    m_writePos = start + kHeaderSize;
    return true;
}

bool TextBlock::PrepareLevel(std::uint64_t level, std::uint64_t mask)
{
    if (IsClosed())
        return false;
    if (m_runLevel != level)
        return SwitchRun(level, mask);
    return true;
}

bool TextBlock::PutSlow(char ch, std::uint64_t level, std::uint64_t mask)
{
    if (!PrepareLevel(level, mask))
        return false;
    if (m_writePos >= m_usableEnd)
    {
        Close();
        return false;
    }
    m_buffer[m_writePos++] = ch;
    if (ch == '\n')
        ++m_lineCount;
    return true;
}

std::size_t TextBlock::PutSomeSlow(const char* text, std::size_t length, std::uint64_t level,
                                   std::uint64_t mask)
{
    if (length == 0 || !PrepareLevel(level, mask))
        return 0;
    if (m_writePos >= m_usableEnd)
    {
        Close();
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(length, m_usableEnd - m_writePos);
    std::memcpy(m_buffer.get() + m_writePos, text, count);
    m_writePos += static_cast<std::uint32_t>(count);
    m_lineCount += static_cast<unsigned>(std::count(text, text + count, '\n'));
    return count;
}

int TextBlock::Put(const char* text, std::size_t length, std::uint64_t level, std::uint64_t mask)
{
    if (!PrepareLevel(level, mask))
        return -1;
    if (length > m_usableEnd - m_writePos)
    {
        Close();
        return -1;
    }
    std::memcpy(m_buffer.get() + m_writePos, text, length);
    m_writePos += static_cast<std::uint32_t>(length);
    const int lines = static_cast<int>(std::count(text, text + length, '\n'));
    m_lineCount += static_cast<unsigned>(lines);
    return lines;
}

void TextBlock::LinkToNextBlock()
{
    RunHeader last = Header(m_currentRun);
    last.next = kOtherBlock;
    WriteHeader(m_currentRun, last);
}
