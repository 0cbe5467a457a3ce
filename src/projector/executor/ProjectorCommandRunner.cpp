#include "projector/executor/ProjectorCommandRunner.h"

#include "projector/executor/I2CConsumer.h"
#include "projector/executor/IProjectorHost.h"

#include <utility>

ProjectorCommandRunner::ProjectorCommandRunner(std::function<void()> commitEdits)
    : m_commitEdits(std::move(commitEdits))
{
}

void ProjectorCommandRunner::ReadCommands(const CString& id)
{
    I2CConsumer* consumer = I2CConsumer::GetInstance();
    consumer->ReadCommands(consumer->GetProducer(), id);
}

void ProjectorCommandRunner::WriteCommands(const CString& id)
{
    I2CConsumer* consumer = I2CConsumer::GetInstance();
    consumer->WriteCommands(consumer->GetProducer(), id);
}

void ProjectorCommandRunner::Wait(std::uint32_t ms)
{
    I2CConsumer::GetInstance()->Wait(ms);
}

bool ProjectorCommandRunner::IsCancelRequested()
{
    return IProjectorHost::IsCancelRequested();
}

void ProjectorCommandRunner::CommitEdits()
{
    if (m_commitEdits)
        m_commitEdits();
}
