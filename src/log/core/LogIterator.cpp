#include "log/core/LogIterator.h"

#include "log/core/LogListeners.h"

#include <cstring>
#include <string_view>

LogIterator::LogIterator(LogChannel& channel)
    : m_channel(&channel), m_category(channel.GetName()), m_block(channel.Blocks().end())
{
    RegisterLogListener(m_category, this);
}

LogIterator::~LogIterator()
{
    UnregisterLogListener(m_category, this);
}

void LogIterator::Rewind()
{
    auto& blocks = m_channel->Blocks();
    m_block = blocks.begin();
    while (m_block != blocks.end() && m_block->IsRemoved())
        ++m_block;
    m_run = TextBlock::kNone;
    m_pos = TextBlock::kNone;
}

bool LogIterator::SeekBlock(const TextBlock* block)
{
    auto& blocks = m_channel->Blocks();
    for (auto it = blocks.begin(); it != blocks.end(); ++it)
    {
        if (&*it != block)
            continue;
        if (it->IsRemoved())
            return false;
        m_block = it;
        m_run = TextBlock::kNone;
        m_pos = TextBlock::kNone;
        return true;
    }
    return false;
}

int LogIterator::ElementKind(const char* first, const char* last)
{
    struct Row
    {
        std::string_view prefix;
        int kind;
    };
    // Tried in this order, the first prefix wins: "<bg " before "<b", and any
    // other element beginning with "<b" counts as bold.
    static constexpr Row kRows[] = {
        {"<fg ", LogToken::Foreground},  {"</fg", LogToken::Foreground},   {"<bg ", LogToken::Background},
        {"</bg", LogToken::Background},  {"<b", LogToken::Bold},           {"</b", LogToken::Bold},
        {"<i", LogToken::Italic},        {"</i", LogToken::Italic},        {"<u", LogToken::Underline},
        {"</u", LogToken::Underline},    {"<debug", LogToken::Debug},      {"</debug", LogToken::Debug},
        {"<warning", LogToken::Warning}, {"</warning", LogToken::Warning}, {"<error", LogToken::Error},
        {"</error", LogToken::Error},    {"<table", LogToken::Table},      {"</table", LogToken::Table},
        {"<td", LogToken::Column},       {"</td", LogToken::Column},       {"<tr", LogToken::Row},
        {"</tr", LogToken::Row},
    };
    const std::string_view element(first, static_cast<std::size_t>(last - first + 1));
    for (const Row& row : kRows)
        if (element.starts_with(row.prefix))
            return row.kind;
    return LogToken::Text;
}

bool LogIterator::Next(LogToken& token)
{
    auto& blocks = m_channel->Blocks();
    if (blocks.empty())
        return false;
    if (m_block == blocks.end())
    {
        Rewind();
        if (m_block == blocks.end())
            return false;
        token = {LogToken::BlockStart, m_block->Buffer(), nullptr, &*m_block};
        return true;
    }

    const TextBlock& block = *m_block;
    const char* const buffer = block.Buffer();
    if (m_run == TextBlock::kNone)
    {
        m_run = 0;
        m_pos = TextBlock::kHeaderSize;
        token = {LogToken::RunStart, buffer, buffer + TextBlock::kHeaderSize, &block};
        return true;
    }

    for (;;)
    {
        if (m_pos == TextBlock::kNone)
            m_pos = m_run + TextBlock::kHeaderSize;
        const std::uint32_t end = block.RunEnd(m_run);
        if (m_pos >= end)
        {
            const std::uint32_t next = block.Header(m_run).next;
            if (next == TextBlock::kNone)
                return false; // keep the place; more text may come
            if (next != TextBlock::kOtherBlock)
            {
                m_run = next;
                m_pos = next + TextBlock::kHeaderSize;
                token = {LogToken::RunStart, buffer + next, buffer + m_pos, &block};
                return true;
            }
            auto following = std::next(m_block);
            if (following == blocks.end())
                return false;
            m_block = following;
            m_run = TextBlock::kNone;
            m_pos = TextBlock::kNone;
            token = {LogToken::BlockStart, m_block->Buffer(), nullptr, &*m_block};
            return true;
        }

        const char* const start = buffer + m_pos;
        const char* const stop = buffer + end;
        const char* special = start;
        while (special < stop && *special != '<' && *special != '&' && *special != '\n' && *special != '\0')
            ++special;

        if (special > start)
        {
            token = {LogToken::Text, start, special - 1, &block};
            m_pos += static_cast<std::uint32_t>(special - start);
            return true;
        }

        switch (*start)
        {
        case '\0':
            // Padding before the next header: the run has no more text.
            m_pos = end;
            continue;
        case '\n':
            token = {LogToken::NewLine, start, start, &block};
            ++m_pos;
            return true;
        case '&':
        {
            const char* close =
                static_cast<const char*>(std::memchr(start, ';', static_cast<std::size_t>(stop - start)));
            const char* last = close ? close : stop - 1;
            token = {LogToken::Entity, start, last, &block};
            m_pos += static_cast<std::uint32_t>(last - start + 1);
            return true;
        }
        default: // '<'
        {
            const char* close =
                static_cast<const char*>(std::memchr(start, '>', static_cast<std::size_t>(stop - start)));
            const char* last = close ? close : stop - 1;
            token = {close ? ElementKind(start, last) : static_cast<int>(LogToken::Text), start, last,
                     &block};
            m_pos += static_cast<std::uint32_t>(last - start + 1);
            return true;
        }
        }
    }
}

void LogIterator::OnBlockRemoved(LogChannel&, TextBlock& block)
{
    if (m_block == m_channel->Blocks().end() || &*m_block != &block)
        return;
    ++m_block;
    m_run = TextBlock::kNone;
    m_pos = TextBlock::kNone;
}

void LogIterator::OnCleared(LogChannel&)
{
    m_block = m_channel->Blocks().end();
    m_run = TextBlock::kNone;
    m_pos = TextBlock::kNone;
}
