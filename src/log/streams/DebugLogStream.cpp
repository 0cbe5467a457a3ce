#include "log/streams/DebugLogStream.h"

#include "log/core/LogListeners.h"
#include "log/core/OutputSettings.h"
#include "log/streams/IDebugLog.h"

#include <algorithm>
#include <map>
#include <vector>

namespace zyn
{
namespace
{
IDebugLog*& DebugLogSlot()
{
    static IDebugLog* log = nullptr;
    return log;
}
} // namespace

IDebugLog* GetDebugLog()
{
    return DebugLogSlot();
}

void SetDebugLog(IDebugLog* log)
{
    DebugLogSlot() = log;
}
} // namespace zyn

namespace
{
// The live twins per name; the first of each list is the one registered.
std::map<std::string, std::vector<DebugLogStream*>>& Twins()
{
    static std::map<std::string, std::vector<DebugLogStream*>> twins;
    return twins;
}

void WriteEntry(const std::string& name, const std::string& text)
{
    if (zyn::IDebugLog* log = zyn::GetDebugLog())
        log->WriteDebugLogEntry(name, text);
}
} // namespace

DebugLogStreambuf::int_type DebugLogStreambuf::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    m_line.push_back(traits_type::to_char_type(ch));
    if (m_line.back() == '\n')
    {
        std::string line;
        line.swap(m_line);
        WriteEntry(m_name, line);
    }
    return ch;
}

DebugLogStream::DebugLogStream(const std::string& name)
    : detail::DebugLogBufferHolder(name), tostream(buffer.get()), m_category(name)
{
    std::vector<DebugLogStream*>& twins = Twins()[m_category];
    twins.push_back(this);
    if (twins.size() == 1)
        RegisterLogListener(m_category, this);
}

DebugLogStream::~DebugLogStream()
{
    auto it = Twins().find(m_category);
    if (it != Twins().end())
    {
        std::vector<DebugLogStream*>& twins = it->second;
        const bool wasListening = !twins.empty() && twins.front() == this;
        twins.erase(std::remove(twins.begin(), twins.end(), this), twins.end());
        if (wasListening)
        {
            UnregisterLogListener(m_category, this);
            if (!twins.empty())
                RegisterLogListener(m_category, twins.front());
        }
        if (twins.empty())
            Twins().erase(it);
    }
    rdbuf(nullptr); // the buffer goes with the holder, after this stream
}

bool DebugLogStream::IsListening() const
{
    auto it = Twins().find(m_category);
    return it != Twins().end() && !it->second.empty() && it->second.front() == this;
}

void DebugLogStream::OnLine(const std::string& channelName, const std::string& line)
{
    zyn::IDebugLog* log = zyn::GetDebugLog();
    if (!log)
        return;
    if (!log->IsEnabled() && !OutputSettings::GetInstance().LogsDebugData())
        return;
    log->WriteDebugLogEntry(channelName, line);
}

void DebugLogStream::OnSettingsChanged()
{
    if (zyn::IDebugLog* log = zyn::GetDebugLog())
        log->SyncDebugLog();
}
