#pragma once

#include "log/core/ILogNotify.h"
#include "log/core/LogChannel.h"
#include "log/core/LogToken.h"

#include <cstdint>

// Reads a channel's stored mark-up back as tokens. It follows the channel as
// a listener: when no token is available it answers false and keeps its
// place, so a later call continues with text written since; when its block is
// trimmed away it moves on to the next block, and a cleared channel sends it
// back to the start.
class LogIterator : public ILogNotify
{
public:
    explicit LogIterator(LogChannel& channel);
    ~LogIterator() override;
    LogIterator(const LogIterator&) = delete;
    LogIterator& operator=(const LogIterator&) = delete;

    // The next token, or false when none is available yet.
    bool Next(LogToken& token);
    // To the first block that is not being removed, before its first run.
    void Rewind();
    // To the start of `block`, when the channel holds it and it is not being
    // removed.
    bool SeekBlock(const TextBlock* block);
    // True while positioned before the first block.
    bool AtEnd() const { return m_block == m_channel->Blocks().end(); }

    LogChannel& Channel() const { return *m_channel; }
    // The block the iterator is in, or null before the first block.
    const TextBlock* CurrentBlock() const { return AtEnd() ? nullptr : &*m_block; }

    void OnBlockRemoved(LogChannel& channel, TextBlock& block) override;
    void OnCleared(LogChannel& channel) override;

    // The token code of an element from its '<' through its '>'; Text when
    // no element matches.
    static int ElementKind(const char* first, const char* last);

private:
    LogChannel* m_channel;
    // Kept apart from the channel: the pane that owns an iterator removes its
    // channel when it closes, before the iterator is destroyed.
    std::string m_category;
    LogChannel::BlockList::iterator m_block;
    std::uint32_t m_run = TextBlock::kNone;
    std::uint32_t m_pos = TextBlock::kNone;
};
