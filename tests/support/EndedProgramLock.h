#pragma once

#include <filesystem>

#include <sys/types.h>

namespace zyn::test
{
// Tests of QSettings' lock (QLockFile) left by a program that ended.

// Takes the lock `lock` in a process that then ends without letting it go,
// as a crashed or killed program leaves it; false when it could not.
bool LeaveLockOfAnEndedProgram(const std::filesystem::path& lock);

// The user who meets a lock it may not open for writing: nobody when the
// tests run as root (root may write any file), otherwise the user who runs
// them.
uid_t LockUser();

// Makes `lock` one the LockUser may read but not open for writing, an hour
// old: as root, root's and 0644, as a start under sudo that was killed
// leaves it; otherwise the user's own, made read-only. False when it could
// not.
bool MakeUnwritableForTheLockUser(const std::filesystem::path& lock);
} // namespace zyn::test
