#include "support/AsAnotherUser.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <vector>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zyn::test
{
bool BecomeUser(uid_t uid)
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(uid) != 0)
        return false;
    // Leaving root's rights makes a process one that its user's other
    // processes may not look into (/proc/<pid>/exe): QLockFile would take a
    // lock it holds for one of a program that ended. A process started as
    // that user is not so; nor is this one then.
    return ::prctl(PR_SET_DUMPABLE, 1) == 0;
}

std::optional<gid_t> AnotherGroupOfCaller()
{
    if (::geteuid() == 0)
    {
        const struct group* daemon = ::getgrnam("daemon");
        return daemon ? std::optional<gid_t>(daemon->gr_gid) : std::nullopt;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    for (const gid_t group : groups)
        if (group != ::getegid())
            return group;
    return std::nullopt;
}

std::optional<std::string> AnswerAsUser(uid_t uid, const std::function<std::string()>& body)
{
    int channel[2] = {-1, -1};
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(channel[0]);
        if (::geteuid() != uid && !BecomeUser(uid))
            std::_Exit(2);
        const std::string answer = body();
        const bool written =
            ::write(channel[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        std::_Exit(written ? 0 : 3);
    }
    ::close(channel[1]);
    if (child < 0)
    {
        ::close(channel[0]);
        return std::nullopt;
    }
    std::string answer;
    char chunk[4096];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}

ProgramForUser::ProgramForUser(const std::filesystem::path& program, uid_t uid)
    : m_program(m_dir / program.filename())
{
    namespace fs = std::filesystem;
    fs::copy_file(program, m_program);
    fs::permissions(m_program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    // The leak check at the program's end reads its suppressions; a file it
    // cannot open ends the program with an error instead.
    if (const char* leakOptions = std::getenv("LSAN_OPTIONS"))
    {
        std::string options;
        std::istringstream split{std::string(leakOptions)};
        const std::string key = "suppressions=";
        for (std::string option; std::getline(split, option, ':');)
        {
            if (option.starts_with(key))
            {
                const fs::path suppressions = option.substr(key.size());
                option = key + (m_dir / suppressions.filename()).string();
                fs::copy_file(suppressions, m_dir / suppressions.filename());
            }
            options += (options.empty() ? "" : ":") + option;
        }
        m_environment.push_back("LSAN_OPTIONS=" + options);
    }
    if (::geteuid() != uid)
    {
        // The test program's runtime folder is not that user's. Without
        // one Qt makes "runtime-<user>" in the temporary folder, which
        // would outlast the run: the user gets one in this folder, which
        // goes with it.
        const fs::path runtime = m_dir / "runtime";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        m_environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        for (const auto& entry : fs::directory_iterator(m_dir.path()))
            if (::chown(entry.path().c_str(), uid, uid) != 0)
                throw std::system_error(errno, std::generic_category(), "chown " + entry.path().string());
        if (::chown(m_dir.path().c_str(), uid, uid) != 0)
            throw std::system_error(errno, std::generic_category(), "chown " + m_dir.path().string());
    }
}
} // namespace zyn::test
