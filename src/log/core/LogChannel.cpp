#include "log/core/LogChannel.h"

#include "log/core/ILogHost.h"
#include "log/core/LogColors.h"
#include "log/core/LogListeners.h"
#include "log/core/OutputSettings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

LogChannel::LogChannel(std::string name)
    : m_name(std::move(name)), m_title(m_name), m_textColor(LogColor::kDefaultText),
      m_backColor(LogColor::kDefaultBack)
{
}

void LogChannel::SetTitle(const char* title)
{
    m_title = title ? title : "";
    NotifyTitleChanged(*this);
}

// The first run of a new block carries the channel's tag mask as it is now.
// (Taking the previous run's mask when the current one is empty would keep a
// tag that was just closed, when the close itself is what found the old block
// full.)
TextBlock& LogChannel::StartBlock()
{
    const bool continuesChain = !m_blocks.empty();
    if (continuesChain)
        m_blocks.back().LinkToNextBlock();
    return m_blocks.emplace_back(m_textLevel, m_tagMask, continuesChain);
}

void LogChannel::SwitchRun()
{
    if (m_blocks.empty() || !m_blocks.back().SwitchRun(m_textLevel, m_tagMask))
        StartBlock();
}

namespace
{
// The entity a character is stored as, or null when it is stored as it is.
const char* EntityOf(char ch)
{
    switch (ch)
    {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '\'':
        return "&#39;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return nullptr;
    }
}

// Characters a write cannot store as they stand: the escaped ones and the
// line end.
constexpr auto kSpecial = []
{
    std::array<bool, 256> table{};
    for (unsigned char ch : {'"', '&', '\'', '<', '>', '\n'})
        table[ch] = true;
    return table;
}();

bool IsSpecial(char ch)
{
    return kSpecial[static_cast<unsigned char>(ch)];
}
} // namespace

void LogChannel::PutChar(char ch)
{
    m_currentLine.push_back(ch);
    if (const char* entity = EntityOf(ch))
    {
        // Stored as mark-up only: not announced nor reported as text.
        WriteText(entity);
        return;
    }
    if (m_blocks.empty() || !m_blocks.back().Put(ch, m_textLevel, m_tagMask))
        StartBlock().Put(ch, m_textLevel, m_tagMask);
    if (ch == '\n')
        EndLine();
    Announce();
    NotifyTextAdded(*this);
}

// A write is handled a line at a time: each piece up to and including a '\n'
// (or the write's end) is stored, then the listeners hear of it once. What
// they are told, and in which order, is what PutChar per character tells
// them, except that the text-added reports of one piece come as one.
void LogChannel::PutText(const char* text, std::size_t length)
{
    const char* const end = text + length;
    while (text != end)
    {
        const char* p = text;
        while (p != end && !IsSpecial(*p))
            ++p;
        if (p == end || *p == '\n')
        {
            // Nothing to escape (nearly every write).
            const bool newline = p != end;
            const char* const pieceEnd = newline ? p + 1 : end;
            m_currentLine.append(text, pieceEnd);
            StorePlain(text, static_cast<std::size_t>(pieceEnd - text));
            if (p != text)
                Announce();
            text = pieceEnd;
            if (newline)
                EndLine();
            Announce();
            NotifyTextAdded(*this);
            continue;
        }
        text = PutEscapedPiece(text, end);
    }
}

// One piece holding characters to escape, stored as PutChar would store its
// characters; returns where the piece ends.
const char* LogChannel::PutEscapedPiece(const char* text, const char* end)
{
    const auto* newline =
        static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
    const char* const pieceEnd = newline ? newline + 1 : end;
    m_currentLine.append(text, pieceEnd);
    // An escaped character is stored as mark-up only: it does not count as
    // stored text for the pane's announcement or the listeners.
    bool storedBeforeNewline = false;
    for (const char* p = text; p != pieceEnd;)
    {
        const char* const run = p;
        while (p != pieceEnd && !EntityOf(*p))
            ++p;
        if (p != run)
        {
            StorePlain(run, static_cast<std::size_t>(p - run));
            storedBeforeNewline = storedBeforeNewline || p - run > 1 || *run != '\n';
        }
        if (p != pieceEnd)
            WriteText(EntityOf(*p++));
    }
    if (storedBeforeNewline)
        Announce();
    if (newline)
        EndLine();
    if (storedBeforeNewline || newline)
    {
        Announce();
        NotifyTextAdded(*this);
    }
    return pieceEnd;
}

void LogChannel::StorePlain(const char* text, std::size_t length)
{
    while (length > 0)
    {
        std::size_t stored =
            m_blocks.empty() ? 0 : m_blocks.back().PutSome(text, length, m_textLevel, m_tagMask);
        if (stored == 0)
            stored = StartBlock().PutSome(text, length, m_textLevel, m_tagMask);
        if (stored == 0)
            return; // a fresh block takes at least one character
        text += stored;
        length -= stored;
    }
}

void LogChannel::EndLine()
{
    ++m_lineCount;
    // The line is handed over from a second buffer, so the current line keeps
    // its capacity (no allocation per line) and a listener that writes to
    // this channel again cannot change the text it was given.
    if (!m_inLineNotify)
    {
        m_inLineNotify = true;
        m_finishedLine.swap(m_currentLine);
        m_currentLine.clear();
        NotifyLine(*this, m_finishedLine);
        m_inLineNotify = false;
    }
    else
    {
        const std::string line = std::move(m_currentLine);
        m_currentLine.clear();
        NotifyLine(*this, line);
    }
    const OutputSettings& settings = OutputSettings::GetInstance();
    if (!settings.unlimitedOutput)
        TrimTo(static_cast<unsigned>(std::max(settings.outputLines, 0)));
}

void LogChannel::AnnounceFirst()
{
    m_announced = true;
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->AnnouncePane(m_name);
}

int LogChannel::WriteMarkup(const char* text, std::size_t length)
{
    int lines = -1;
    if (!m_blocks.empty())
        lines = m_blocks.back().Put(text, length, m_textLevel, m_tagMask);
    if (lines < 0)
        lines = StartBlock().Put(text, length, m_textLevel, m_tagMask);
    if (lines < 0)
        return 0; // longer than a whole block: dropped
    m_lineCount += static_cast<unsigned>(lines);
    return lines;
}

void LogChannel::WriteColor(const char* open, std::uint32_t rgb)
{
    // <fg rgb="%06x"> by hand: this runs for every coloured line.
    static constexpr char kDigits[] = "0123456789abcdef";
    char text[24];
    const std::size_t prefix = std::strlen(open);
    std::memcpy(text, open, prefix);
    char* p = text + prefix;
    *p++ = ' ';
    std::memcpy(p, "rgb=\"", 5);
    p += 5;
    for (int shift = 20; shift >= 0; shift -= 4)
        *p++ = kDigits[(rgb >> shift) & 0xf];
    *p++ = '"';
    *p++ = '>';
    *p = '\0';
    WriteText(text);
}

void LogChannel::SetTextColor(std::uint32_t color)
{
    if (color == m_textColor)
        return;
    if (m_textColor != LogColor::kDefaultText)
        WriteText("</fg>");
    m_textColor = color;
    // The element opened for the default colour carries the window's text
    // colour of this moment and is never closed by a later switch.
    const std::uint32_t rgb =
        color == LogColor::kDefaultText ? zyn::LogSystemColor(zyn::ILogHost::SysColor::WindowText) : color;
    WriteColor("<fg", rgb & 0xffffffu);
}

void LogChannel::SetBackColor(std::uint32_t color)
{
    if (color == m_backColor)
        return;
    if (m_backColor != LogColor::kDefaultBack)
        WriteText("</bg>");
    m_backColor = color;
    const std::uint32_t rgb =
        color == LogColor::kDefaultBack ? zyn::LogSystemColor(zyn::ILogHost::SysColor::Window) : color;
    WriteColor("<bg", rgb & 0xffffffu);
}

void LogChannel::SetNormal()
{
    if (m_backColor != LogColor::kDefaultBack)
        WriteText("</bg>");
    if (m_textColor != LogColor::kDefaultText)
        WriteText("</fg>");
    if (m_debug)
        WriteText("</debug>");
    if (m_warning)
        WriteText("</warning>");
    if (m_error)
        WriteText("</error>");
    m_textColor = LogColor::kDefaultText;
    m_backColor = LogColor::kDefaultBack;
    m_debug = m_warning = m_error = false;
}

void LogChannel::SetPlain()
{
    EndBold();
    EndItalic();
    EndUnderline();
}

namespace
{
void Open(LogChannel& channel, bool& flag, const char* element)
{
    if (flag)
        return;
    channel.WriteText(element);
    flag = true;
}

void Close(LogChannel& channel, bool& flag, const char* element)
{
    if (!flag)
        return;
    channel.WriteText(element);
    flag = false;
}
} // namespace

void LogChannel::SetBold()
{
    Open(*this, m_bold, "<b>");
}
void LogChannel::SetItalic()
{
    Open(*this, m_italic, "<i>");
}
void LogChannel::SetUnderline()
{
    Open(*this, m_underline, "<u>");
}
void LogChannel::EndBold()
{
    Close(*this, m_bold, "</b>");
}
void LogChannel::EndItalic()
{
    Close(*this, m_italic, "</i>");
}
void LogChannel::EndUnderline()
{
    Close(*this, m_underline, "</u>");
}
void LogChannel::BeginDebug()
{
    Open(*this, m_debug, "<debug>");
}
void LogChannel::BeginWarning()
{
    Open(*this, m_warning, "<warning>");
}
void LogChannel::BeginError()
{
    Open(*this, m_error, "<error>");
}

void LogChannel::BeginTable()
{
    if (m_table)
        return;
    WriteText("<table>");
    WriteText("<tr>");
    WriteText("<td>");
    m_table = true;
}

void LogChannel::EndTable()
{
    if (!m_table)
        return;
    WriteText("</td>");
    WriteText("</tr>");
    WriteText("</table>");
    m_table = false;
}

void LogChannel::NextColumn()
{
    if (!m_table)
        return;
    WriteText("</td>");
    WriteText("<td>");
}

void LogChannel::NextRow()
{
    if (!m_table)
        return;
    WriteText("</td>");
    WriteText("</tr>");
    WriteText("<tr>");
    WriteText("<td>");
}

void LogChannel::BeginTag(const char* name)
{
    const std::string tag = name ? name : "";
    auto found = std::find(m_tagNames.begin(), m_tagNames.end(), tag);
    if (found == m_tagNames.end())
    {
        if (m_tagNames.size() >= kMaxTags)
            return;
        found = m_tagNames.insert(m_tagNames.end(), tag);
    }
    const std::uint64_t bit = std::uint64_t{1} << (found - m_tagNames.begin());
    if (m_tagMask & bit)
        return;
    m_tagMask |= bit;
    SwitchRun();
}

void LogChannel::EndTag(const char* name)
{
    const std::string tag = name ? name : "";
    const auto found = std::find(m_tagNames.begin(), m_tagNames.end(), tag);
    if (found == m_tagNames.end())
        return;
    const std::uint64_t bit = std::uint64_t{1} << (found - m_tagNames.begin());
    if (!(m_tagMask & bit))
        return;
    m_tagMask &= ~bit;
    SwitchRun();
}

std::uint64_t LogChannel::SetTextLevel(int level, int high)
{
    m_textLevel = static_cast<std::uint32_t>(level) | (std::uint64_t{static_cast<std::uint32_t>(high)} << 32);
    return m_textLevel;
}

int LogChannel::SetLevel(int level)
{
    const int previous = m_level;
    m_level = level;
    return previous;
}

void LogChannel::Clear()
{
    m_tagMask = 0;
    m_bold = m_italic = m_underline = false;
    m_debug = m_warning = m_error = m_table = false;
    m_textColor = LogColor::kDefaultText;
    m_backColor = LogColor::kDefaultBack;
    m_blocks.clear();
    m_tagNames.clear();
    m_lineCount = 0;
    NotifyCleared(*this);
}

void LogChannel::TrimTo(unsigned maxLines)
{
    if (m_lineCount < maxLines || m_blocks.size() <= 1)
        return;
    TextBlock& oldest = m_blocks.front();
    oldest.MarkRemoved();
    NotifyBlockRemoved(*this, oldest);
    m_lineCount -= oldest.LineCount();
    m_blocks.pop_front();
}

namespace
{
struct ChannelRegistry
{
    std::map<std::string, std::unique_ptr<LogChannel>, std::less<>> channels;
    std::uint64_t removals = 0;

    static ChannelRegistry& Instance()
    {
        static ChannelRegistry registry;
        return registry;
    }
};
} // namespace

LogChannel& GetLogChannel(const std::string& name)
{
    auto& channels = ChannelRegistry::Instance().channels;
    auto found = channels.lower_bound(name);
    if (found == channels.end() || found->first != name)
        found = channels.emplace_hint(found, name, std::make_unique<LogChannel>(name));
    return *found->second;
}

LogChannel* FindLogChannel(const std::string& name)
{
    auto& channels = ChannelRegistry::Instance().channels;
    const auto found = channels.find(name);
    return found == channels.end() ? nullptr : found->second.get();
}

bool RemoveLogChannel(const std::string& name)
{
    auto& registry = ChannelRegistry::Instance();
    const auto found = registry.channels.find(name);
    if (found == registry.channels.end())
        return false;
    // Taken out of the map before it is destroyed, so nothing reached from
    // its destruction finds it half gone.
    std::unique_ptr<LogChannel> channel = std::move(found->second);
    registry.channels.erase(found);
    ++registry.removals;
    return true;
}

const std::uint64_t& LogChannelRemovals()
{
    return ChannelRegistry::Instance().removals;
}
