#include "support/EndedProgramLock.h"

#include "support/AsAnotherUser.h"

#include <QLockFile>
#include <QString>

#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zyn::test
{
bool LeaveLockOfAnEndedProgram(const std::filesystem::path& lock)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        QLockFile taken(QString::fromStdString(lock.string()));
        std::_Exit(taken.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::filesystem::is_regular_file(lock);
}

uid_t LockUser()
{
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

bool MakeUnwritableForTheLockUser(const std::filesystem::path& lock)
{
    const bool root = ::geteuid() == 0;
    const timespec anHourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    return (!root || ::chown(lock.c_str(), 0, 0) == 0) && ::chmod(lock.c_str(), root ? 0644 : 0444) == 0 &&
           ::utimensat(AT_FDCWD, lock.c_str(), anHourAgo, 0) == 0;
}
} // namespace zyn::test
