#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zyn::test
{
// A terminal of another program under the number a terminal of the test had,
// as a terminal window asks for one: the kernel hands out the lowest free
// number, so a number given up by a program that ended comes back to the
// next one who asks.
//
// The one rule of every test that needs the number back: where the test
// program has pseudo-terminals of its own (PrivateTerminals.h) the number
// always comes back to it; in the machine's shared instance another program
// may be given it first. Then the number is not the test's to have, and the
// test leaves that case out, saying who has it (Claim's answer).
class OtherProgramsTerminal
{
public:
    OtherProgramsTerminal() = default;
    ~OtherProgramsTerminal();
    OtherProgramsTerminal(const OtherProgramsTerminal&) = delete;
    OtherProgramsTerminal& operator=(const OtherProgramsTerminal&) = delete;

    // Asks for terminals until one comes under `path` (its number is free
    // once nobody holds the old terminal any more), for up to `limit`: lower
    // numbers that come meanwhile are held until then, so that the kernel
    // gets to this one; higher ones are given back at once, while the number
    // is still in use. Answers "" once the terminal is had, its own side
    // open; otherwise who has the number instead, or, where as many as 32
    // lower numbers are free, that it gave up: a shared /dev/pts is the
    // other programs' too, and it holds no more of it than that.
    std::string Claim(const std::string& path, std::chrono::seconds limit);

    // What reached the terminal from the other side so far.
    std::size_t Received();
    // Whether the program can still take its own terminal for itself.
    bool CanLock() const;

private:
    int m_master = -1;
    int m_slave = -1;
    std::size_t m_received = 0;
};

// Who holds the pseudo-terminal `path` now, as far as this process may see:
// its owner and the programs that have it open.
std::string WhoHoldsTerminal(const std::string& path);
} // namespace zyn::test
