#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zyn::test
{
// The user tests act as where root's rights would hide what a user meets (a
// file or device this user may not write).
inline constexpr uid_t kNobody = 65534;

// Makes the calling process `uid` (its group the same number, no other
// groups), as open to that user's other processes as one started as that
// user; false when it may not. For a child that must drop root's rights.
bool BecomeUser(uid_t uid);

// A group other than the caller's own that the caller may give a file to:
// "daemon" for root, otherwise another group the caller belongs to; nothing
// when there is none.
std::optional<gid_t> AnotherGroupOfCaller();

// Runs `body` in a child process that has become `uid` and gives back what
// it answered; nothing when the child could not become that user or ended
// otherwise. A process that is `uid` already runs it in the child as it is.
std::optional<std::string> AnswerAsUser(uid_t uid, const std::function<std::string()>& body);

// A program for another user to start, with what it needs from the build: a
// clone usually lies in a folder only its owner may enter (a home folder, a
// folder from `mktemp -d`), where that user could not even reach the program.
// The copy and the leak checker's suppressions file that LSAN_OPTIONS names
// lie in a folder of that user's own; the copy runs with a runtime folder
// of that user's own in it, not the test program's, and leaves none in the
// temporary folder.
class ProgramForUser
{
public:
    ProgramForUser(const std::filesystem::path& program, uid_t uid);

    const std::filesystem::path& program() const { return m_program; }
    // What the copy's environment must say instead ("NAME=value").
    const std::vector<std::string>& environment() const { return m_environment; }

private:
    TempDir m_dir;
    std::filesystem::path m_program;
    std::vector<std::string> m_environment;
};
} // namespace zyn::test
