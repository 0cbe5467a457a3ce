#pragma once

#include "platform/CString.h"

#include <cstdint>

// How a long-running sequence drives the device: it runs the commands of the
// loaded ".projector" files by id and hands values to them, and takes their
// results back, through fields. The product runs them on the command
// executor; tests put a bench of their own in its place.
class INamedCommandRunner
{
public:
    virtual ~INamedCommandRunner() = default;
    // Every command registered under the id, read or write side; nothing when
    // no loaded file defines the id. Command errors are reported by the
    // executor and end that command only.
    virtual void ReadCommands(const CString& id) = 0;
    virtual void WriteCommands(const CString& id) = 0;
    // A pause that keeps the window alive and ends early at the cancel flag.
    virtual void Wait(std::uint32_t ms) = 0;
    // The projector-control stop request (the "cancel" button).
    virtual bool IsCancelRequested() = 0;
    // Commits the edits pending in the current page's widgets to their fields.
    virtual void CommitEdits() = 0;
};
