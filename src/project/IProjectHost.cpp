#include "project/IProjectHost.h"

#include "log/streams/tostream.h"

namespace
{
zyn::IProjectHost* g_host = nullptr;
}

namespace zyn
{
IProjectHost* GetProjectHost()
{
    return g_host;
}

void SetProjectHost(IProjectHost* host)
{
    g_host = host;
}

void WriteErrorLog(const CString& text)
{
    auto write = [&text](tostream& log)
    {
        if (!IsNullStream(log))
            log << text << std::endl;
    };
    if (tostream* log = g_host ? g_host->GetErrorLog() : nullptr)
    {
        write(*log);
        return;
    }
    tostream log("Error Log");
    write(log);
}
} // namespace zyn
