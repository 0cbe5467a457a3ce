#include "log/core/ILogHost.h"

namespace zyn
{
namespace
{
ILogHost*& HostSlot()
{
    static ILogHost* host = nullptr;
    return host;
}
} // namespace

ILogHost* GetLogHost()
{
    return HostSlot();
}

void SetLogHost(ILogHost* host)
{
    HostSlot() = host;
}

std::uint32_t LogSystemColor(ILogHost::SysColor which)
{
    if (ILogHost* host = GetLogHost())
        return host->SystemColor(which);
    return which == ILogHost::SysColor::WindowText ? 0x000000u : 0xffffffu;
}
} // namespace zyn
