#include "projector/executor/IProjectorHost.h"

#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkClaims.h"
#include "log/streams/tostream.h"

namespace
{
// The projector-control tool is the one process-wide host.
IProjectorHost* g_host = nullptr;
} // namespace

IProjectorHost* IProjectorHost::Get()
{
    return g_host;
}

void IProjectorHost::Set(IProjectorHost* host)
{
    g_host = host;
}

bool IProjectorHost::IsCancelRequested()
{
    return g_host && g_host->GetCancel();
}

CString IProjectorHost::CancelReason()
{
    return g_host && g_host->GetCancel() ? g_host->m_cancelReason : CString();
}

void IProjectorHost::TellRefused(const CString& text)
{
    GetLogStream() << LogError << text << "\n" << LogNormal << std::flush;
}

bool IProjectorHost::RefusedOnHeldLink(const zyn::LinkIdentity& link, std::string_view attempt)
{
    const std::string refusal = GetLinkClaims().Refuse(link, attempt);
    if (refusal.empty())
        return false;
    const CString text(refusal.c_str());
    if (g_host)
        g_host->TellRefused(text);
    else
    {
        tostream channel(kLogChannel);
        channel << LogError << text << "\n" << LogNormal << std::flush;
    }
    return true;
}

bool IProjectorHost::RefusedOnCurrentLink(std::string_view attempt)
{
    return g_host && !GetLinkClaims().IsEmpty() && RefusedOnHeldLink(g_host->GetCurrentLinkIdentity(), attempt);
}
