#pragma once

#include <cstdint>

// How the command executor lets time pass: the product pumps window messages
// in a cancelable wait, tests move virtual time on.
class ICommandWaiter
{
public:
    virtual ~ICommandWaiter() = default;
    // Returns after `ms` milliseconds or as soon as the cancel flag is set.
    virtual void Wait(std::uint32_t ms) = 0;
    // Handles what is waiting (input to the Cancel button, painting, timers)
    // without waiting for more; loops call it once per turn.
    virtual void Poll() = 0;
};
