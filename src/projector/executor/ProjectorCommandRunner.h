#pragma once

#include "projector/executor/INamedCommandRunner.h"

#include <functional>

// The product's runner: the command executor on the projector-control
// document's command producer, its cancelable waits and the tool's cancel
// flag.
class ProjectorCommandRunner final : public INamedCommandRunner
{
public:
    // `commitEdits` commits the current page's pending widget edits (the
    // view's operation); without it there is nothing to commit.
    explicit ProjectorCommandRunner(std::function<void()> commitEdits = {});

    void ReadCommands(const CString& id) override;
    void WriteCommands(const CString& id) override;
    void Wait(std::uint32_t ms) override;
    bool IsCancelRequested() override;
    void CommitEdits() override;

private:
    std::function<void()> m_commitEdits;
};
