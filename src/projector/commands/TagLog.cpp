#include "projector/commands/TagLog.h"

#include "log/streams/tostream.h"
#include "projector/commands/CommandAttributes.h"
#include "projector/commands/CommandExpressions.h"
#include "projector/executor/IProjectorHost.h"

#include <memory>

void TagLog::ApplyAttribute(const CString& name, const CString& value)
{
    if (name.CompareNoCase("tab") == 0)
        m_tab = value;
    else if (name.CompareNoCase("if") == 0)
        m_if = value;
    else if (name.CompareNoCase("clear") == 0)
        m_clear = CommandAttributes::ParseBoolAttribute(name, value);
    else if (name.CompareNoCase("run") == 0)
        m_runAfter = value.CompareNoCase("after") == 0;
    else
        throw CString("Unrecognized Log attribute: ") + name;
}

void TagLog::Write(tostream&)
{
    if (!CommandExpressions::EvaluateCondition(m_if))
        return;
    std::unique_ptr<tostream> opened;
    tostream* stream = nullptr;
    IProjectorHost* host = m_tab.IsEmpty() ? IProjectorHost::Get() : nullptr;
    if (host)
        stream = &host->GetLogStream();
    else
    {
        opened =
            std::make_unique<tostream>(m_tab.IsEmpty() ? IProjectorHost::kLogChannel : m_tab.GetString());
        stream = opened.get();
    }
    if (IsNullStream(*stream))
        return;
    if (qv_streambuf* buffer = stream->GetFormattingBuffer())
    {
        if (m_clear)
            buffer->Clear();
        buffer->Show();
    }
    WriteItems(*stream);
    *stream << std::flush;
}
