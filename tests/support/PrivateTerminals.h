#pragma once

#include <string>

namespace zyn::test
{
// Gives this process, and the programs it starts, pseudo-terminals that no
// other process can reach: a mount namespace of its own with a new devpts
// instance on /dev/pts, from which /dev/ptmx then hands out terminals.
//
// The serial tests play their devices on pseudo-terminals and map COM
// numbers to their /dev/pts paths. In the machine's shared instance a path
// is only a number: another program that keeps re-opening the path of a
// terminal that went away (a serial link of the suite whose simulator has
// ended, say) opens and locks the test's terminal as soon as the kernel
// hands that number out again, and the test finds its own port in use
// ("Cannot open COM3:, lastError: 11"). In an instance of its own the number
// names nothing outside this process.
//
// Needs the right to mount (root, or CAP_SYS_ADMIN) and must run before the
// process starts its first thread: a namespace taken later would hold for
// the calling thread only. Returns "" when done, otherwise why not; the
// process then keeps the shared instance, unchanged.
std::string UsePrivatePseudoTerminals();
} // namespace zyn::test
