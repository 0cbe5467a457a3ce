#include "projector/executor/IProjectorHost.h"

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
