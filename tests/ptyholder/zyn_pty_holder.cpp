// Another program holding pseudo-terminals while a test program runs beside
// it: the check that the tests' serial lines are out of such a program's
// reach.
//
//   zyn_pty_holder <program> [arguments...]
//
// It first takes a devpts instance of its own, so that it never touches a
// terminal of anything else on the machine; without the right to mount it
// exits with 77, which CTest counts as skipped, and says why in the result
// file that GTEST_OUTPUT names, as a skipped test of its own, so that the
// skip is listed with the others. (A user namespace would give an ordinary
// user the right to mount, but the programs started in it see root's files
// as nobody's, and the links rightly refuse a terminal or a runtime folder
// under a folder "another user owns": the tests would not be the tests.)
// There it opens a terminal and
// holds it locked, as a serial program holds its line. It makes a few more
// and closes them again, as lines that went away, and keeps opening and
// locking their paths whenever one exists again, as a program does that
// tries its lost line over and over (and lets go of one that hangs up, to try
// again). Then it runs the program, which starts inside that instance: a
// terminal the program made there would get one of those numbers and be
// taken at once. A test program whose terminals are its own never meets the
// holder. Exits with the program's status.

#include "support/PrivateTerminals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int kSkipped = 77;
constexpr int kLinesGone = 4;

[[noreturn]] void Fail(const char* what)
{
    std::perror(what);
    std::exit(2);
}

// A new terminal: its master descriptor and the path of its slave side.
std::pair<int, std::string> NewTerminal()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
        Fail("zyn_pty_holder: a pseudo-terminal");
    return {master, name};
}

// Opens `path` as the suite's serial port does and locks it; -1 when either
// fails.
int OpenLocked(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The skip of the whole run as a skipped test in GoogleTest's result file,
// where GTEST_OUTPUT ("xml:<file>") asks for one.
void RecordSkip(const std::string& why)
{
    const char* output = std::getenv("GTEST_OUTPUT");
    if (output == nullptr || std::strncmp(output, "xml:", 4) != 0)
        return;
    std::string message;
    for (const char c : why)
    {
        switch (c)
        {
        case '&':
            message += "&amp;";
            break;
        case '<':
            message += "&lt;";
            break;
        case '>':
            message += "&gt;";
            break;
        case '"':
            message += "&quot;";
            break;
        default:
            message += c;
        }
    }
    FILE* file = std::fopen(output + 4, "w");
    if (file == nullptr)
        return;
    std::fprintf(
        file,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<testsuites tests=\"1\" failures=\"0\" disabled=\"0\" errors=\"0\" name=\"AllTests\">\n"
        "  <testsuite name=\"TerminalHolder\" tests=\"1\" failures=\"0\" disabled=\"0\" skipped=\"1\" "
        "errors=\"0\">\n"
        "    <testcase name=\"TheProgramBesideIt\" status=\"run\" result=\"skipped\" time=\"0\" "
        "classname=\"TerminalHolder\">\n"
        "      <skipped message=\"%s\"/>\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "</testsuites>\n",
        message.c_str());
    std::fclose(file);
}

// A line that went away and is tried again and again.
struct LostLine
{
    std::string path;
    int fd = -1; // held while it opened
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: zyn_pty_holder <program> [arguments...]\n");
        return 2;
    }
    if (const std::string why = zyn::test::UsePrivatePseudoTerminals(); !why.empty())
    {
        const std::string text =
            "no pseudo-terminals of its own, which needs the right to mount (" + why + ")";
        std::printf("zyn_pty_holder: skipped, %s\n", text.c_str());
        RecordSkip(text);
        return kSkipped;
    }

    const auto [heldMaster, heldPath] = NewTerminal();
    if (OpenLocked(heldPath) < 0)
        Fail("zyn_pty_holder: holding a line");

    std::vector<LostLine> lost;
    {
        std::vector<int> masters;
        for (int i = 0; i < kLinesGone; ++i)
        {
            auto [master, path] = NewTerminal();
            masters.push_back(master);
            lost.push_back({path});
        }
        for (int master : masters)
            ::close(master);
    }

    std::atomic<bool> stop{false};
    int taken = 0;
    std::thread squatter(
        [&]
        {
            while (!stop.load())
            {
                for (LostLine& line : lost)
                {
                    int waiting = 0;
                    if (line.fd >= 0 && ::ioctl(line.fd, TIOCINQ, &waiting) != 0)
                    {
                        ::close(line.fd); // hung up: gone again
                        line.fd = -1;
                    }
                    if (line.fd < 0 && (line.fd = OpenLocked(line.path)) >= 0)
                        ++taken;
                }
                // Pacing only: the holder tries about a thousand times a second.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ);
    int status = 0;
    if (spawned == 0)
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
    stop = true;
    squatter.join();
    if (spawned != 0)
    {
        errno = spawned;
        Fail("zyn_pty_holder: starting the program");
    }
    std::printf("zyn_pty_holder: held %s locked; took %d terminals the program made\n", heldPath.c_str(), taken);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::printf("zyn_pty_holder: the program ended by signal %d\n", WTERMSIG(status));
    return 1;
}
