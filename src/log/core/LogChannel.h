#pragma once

#include "log/core/LogListeners.h"
#include "log/core/TextBlock.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <string>

// One named output channel: turns characters and formatting requests into the
// stored mark-up, keeps it in 32768-byte blocks, counts lines, trims the oldest
// blocks and tells the listeners (LogListeners.h) what happened. The output
// pane reads the mark-up back through LogIterator.
//
// Stored mark-up: colour elements <fg rgb="rrggbb"> / <bg rgb="...">, where the
// six digits are the colour word's low 24 bits (red lowest); <b> <i> <u>,
// <debug> <warning> <error>, <table> <tr> <td> and their ends; the entities
// &lt; &gt; &amp; &quot; &#39;; '\n' ends a line.
class LogChannel
{
public:
    using BlockList = std::list<TextBlock>;
    // Tags beyond this count have no bit of their own and are ignored.
    static constexpr std::size_t kMaxTags = 64;

    explicit LogChannel(std::string name);
    LogChannel(const LogChannel&) = delete;
    LogChannel& operator=(const LogChannel&) = delete;

    const std::string& GetName() const { return m_name; }
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const char* title);

    // The character writer: escapes the five mark-up characters, stores the
    // rest, completes lines (OnLine, trimming), announces the pane once and
    // reports every stored character (OnTextAdded).
    void PutChar(char ch);
    // The same for every character of `text`, with one text-added report per
    // line (and one for the rest after the last '\n').
    void PutText(const char* text, std::size_t length);
    // Stores mark-up as it stands, whole in one block or not at all; returns
    // the number of lines it added. Only for mark-up built here: outside text
    // must go through PutChar so it is escaped.
    int WriteText(const char* text) { return text ? WriteMarkup(text, std::strlen(text)) : 0; }

    void SetTextColor(std::uint32_t color);
    void SetBackColor(std::uint32_t color);
    std::uint32_t GetTextColor() const { return m_textColor; }
    std::uint32_t GetBackColor() const { return m_backColor; }

    void SetNormal();
    void SetPlain();
    void SetBold();
    void SetItalic();
    void SetUnderline();
    void EndBold();
    void EndItalic();
    void EndUnderline();

    void BeginDebug();
    void BeginWarning();
    void BeginError();

    void BeginTable();
    void EndTable();
    void NextColumn();
    void NextRow();

    void BeginTag(const char* name);
    void EndTag(const char* name);
    std::uint64_t GetTagMask() const { return m_tagMask; }
    const std::deque<std::string>& GetTagNames() const { return m_tagNames; }

    // The level stamped on every run written from now on; returns the pair as
    // one value, low word first.
    std::uint64_t SetTextLevel(int level, int high);
    std::uint64_t GetTextLevel() const { return m_textLevel; }
    int GetLevel() const { return m_level; }
    // Returns the previous level.
    int SetLevel(int level);
    void EnableLevels(bool enable) { m_levelsEnabled = enable; }
    bool LevelsEnabled() const { return m_levelsEnabled; }

    // Drops all text and mark-up state; the current line, the levels and the
    // title stay.
    void Clear();
    // Drops the oldest block when the channel holds at least `maxLines` lines
    // and more than one block; at most one block per call.
    void TrimTo(unsigned maxLines);

    unsigned GetLineCount() const { return m_lineCount; }
    const std::string& GetCurrentLine() const { return m_currentLine; }
    bool IsAnnounced() const { return m_announced; }
    bool IsBold() const { return m_bold; }
    bool IsItalic() const { return m_italic; }
    bool IsUnderline() const { return m_underline; }
    bool InDebug() const { return m_debug; }
    bool InWarning() const { return m_warning; }
    bool InError() const { return m_error; }
    bool InTable() const { return m_table; }

    // The listeners this channel notifies, kept here for the registry.
    LogListenerCache& ListenerCache() { return m_listeners; }

    BlockList& Blocks() { return m_blocks; }
    const BlockList& Blocks() const { return m_blocks; }

private:
    int WriteMarkup(const char* text, std::size_t length);
    const char* PutEscapedPiece(const char* text, const char* end);
    void StorePlain(const char* text, std::size_t length);
    void EndLine();
    void Announce()
    {
        if (!m_announced) [[unlikely]]
            AnnounceFirst();
    }
    void AnnounceFirst();
    void WriteColor(const char* open, std::uint32_t rgb);
    TextBlock& StartBlock();
    void SwitchRun();

    std::string m_name;
    std::string m_title;
    std::uint64_t m_tagMask = 0;
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
    std::uint32_t m_textColor;
    std::uint32_t m_backColor;
    bool m_debug = false;
    bool m_warning = false;
    bool m_error = false;
    bool m_table = false;
    std::deque<std::string> m_tagNames;
    BlockList m_blocks;
    int m_level = 2;
    std::uint64_t m_textLevel = 2;
    std::string m_currentLine;
    std::string m_finishedLine;
    bool m_inLineNotify = false;
    unsigned m_lineCount = 0;
    bool m_announced = false;
    bool m_levelsEnabled = false;
    LogListenerCache m_listeners;
};

// The channel registry (one per process), keyed by the exact name.
// GetLogChannel creates the channel when it is missing.
LogChannel& GetLogChannel(const std::string& name);
// The channel, or null when there is none of that name.
LogChannel* FindLogChannel(const std::string& name);
// Drops the channel and its text; true when there was one.
bool RemoveLogChannel(const std::string& name);
// Changes whenever a channel is removed, so a holder of a channel pointer can
// tell whether it may still be valid. The counter lives as long as the
// process; a holder may keep its address.
const std::uint64_t& LogChannelRemovals();
