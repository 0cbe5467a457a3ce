#include "log/streams/logbuf.h"

#include "log/core/ILogHost.h"
#include "log/core/LogChannel.h"
#include "log/core/LogListeners.h"

logbuf::logbuf(const std::string& name) : m_name(name), m_removalCounter(&LogChannelRemovals()) {}

LogChannel& logbuf::LookUp()
{
    m_channel = &GetLogChannel(m_name);
    m_removals = *m_removalCounter;
    return *m_channel;
}

logbuf::int_type logbuf::overflow(int_type ch)
{
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        Channel().PutChar(traits_type::to_char_type(ch));
    return traits_type::not_eof(ch);
}

std::streamsize logbuf::xsputn(const char_type* text, std::streamsize count)
{
    if (count > 0)
        Channel().PutText(text, static_cast<std::size_t>(count));
    return count;
}

int logbuf::sync()
{
    FlushLogListeners();
    return 0;
}

void logbuf::SetTextColor(std::uint32_t color)
{
    Channel().SetTextColor(color);
}
void logbuf::SetBackColor(std::uint32_t color)
{
    Channel().SetBackColor(color);
}
void logbuf::SetNormal()
{
    Channel().SetNormal();
}
void logbuf::SetPlain()
{
    Channel().SetPlain();
}
void logbuf::SetBold()
{
    Channel().SetBold();
}
void logbuf::SetItalic()
{
    Channel().SetItalic();
}
void logbuf::SetUnderline()
{
    Channel().SetUnderline();
}
void logbuf::EndBold()
{
    Channel().EndBold();
}
void logbuf::EndItalic()
{
    Channel().EndItalic();
}
void logbuf::EndUnderline()
{
    Channel().EndUnderline();
}
void logbuf::Clear()
{
    Channel().Clear();
}

void logbuf::Show()
{
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->ShowPane(m_name);
}

void logbuf::Reserved(int) {}
std::uint32_t logbuf::GetTextColor()
{
    return Channel().GetTextColor();
}
std::uint32_t logbuf::GetBackColor()
{
    return Channel().GetBackColor();
}
int logbuf::GetReserved()
{
    return 0;
}
std::uint64_t logbuf::SetTextLevel(int level, int high)
{
    return Channel().SetTextLevel(level, high);
}
int logbuf::GetLevel()
{
    return Channel().GetLevel();
}
int logbuf::SetLevel(int level)
{
    return Channel().SetLevel(level);
}
void logbuf::BeginTag(const char* name)
{
    Channel().BeginTag(name);
}
void logbuf::EndTag(const char* name)
{
    Channel().EndTag(name);
}
void logbuf::BeginTable()
{
    Channel().BeginTable();
}
void logbuf::EndTable()
{
    Channel().EndTable();
}
void logbuf::NextColumn()
{
    Channel().NextColumn();
}
void logbuf::NextRow()
{
    Channel().NextRow();
}
void logbuf::BeginDebug()
{
    Channel().BeginDebug();
}
void logbuf::BeginWarning()
{
    Channel().BeginWarning();
}
void logbuf::BeginError()
{
    Channel().BeginError();
}
void logbuf::SetTitle(const char* title)
{
    Channel().SetTitle(title);
}
void logbuf::EnableLevels(bool enable)
{
    Channel().EnableLevels(enable);
}
bool logbuf::LevelsEnabled()
{
    return Channel().LevelsEnabled();
}
