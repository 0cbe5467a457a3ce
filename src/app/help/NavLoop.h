#pragma once

#include "app/widgets/WaitLoop.h"

#include <cstdint>

// The help assistant's navigation wait: ends as soon as the flag it watches
// is set, or on its time-out.
class NavLoop : public WaitLoop
{
public:
    explicit NavLoop(const std::uint8_t* done) : m_done(done) {}

    bool ContinueModal() override;

private:
    const std::uint8_t* m_done;
};
