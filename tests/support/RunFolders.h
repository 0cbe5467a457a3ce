#pragma once

#include "support/TempDir.h"

#include <optional>

namespace zyn::test
{
// Where what a test program makes outside its tests' own folders goes, so
// that a run leaves nothing behind:
// - A process the program starts again (a fresh process, a death test) ends
//   without its clean-ups, and would leave its folders (its settings, its
//   fixture's) in the temporary folder. It makes them (TMPDIR) in a folder of
//   the program that started it, removed with that program's end.
// - The runtime folder (XDG_RUNTIME_DIR), where the USB broker keeps its
//   shared objects and sockets, is one of the program's own, removed at its
//   end: not the session's, nor, without a session, the folder the broker
//   makes in /dev/shm.
// - The configuration folder (XDG_CONFIG_HOME), where Qt's own dialogs keep
//   their state (QtProject.conf: the folders a file dialog was last in), is
//   one of the program's own too: a test run writes nothing into the user's
//   own configuration.
// Made first thing in main, before the program starts any other.
class RunFolders
{
public:
    // startedAgain: this process is one a test program started again.
    explicit RunFolders(bool startedAgain);
    RunFolders(const RunFolders&) = delete;
    RunFolders& operator=(const RunFolders&) = delete;

    // Whether the command line is that of a process started again.
    static bool StartedAgain(int argc, char** argv);

private:
    std::optional<TempDir> m_forStartedAgain;
    std::optional<TempDir> m_runtime;
    std::optional<TempDir> m_config;
};
} // namespace zyn::test
