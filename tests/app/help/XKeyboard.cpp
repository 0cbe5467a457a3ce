/*
 * Starts a private Xvfb and presses keys on an X server through XTEST. XServer spawns the program,
 * waits on a pipe for its display number and keeps either a display name or the reason it failed.
 * RealKeyboard is not handed that name: it connects to whatever DISPLAY names when it is
 * constructed, so the variable must be set before then. Without ZYN_HAVE_XTEST its presses do
 * nothing and Usable returns false.
 */
#include "app/help/XKeyboard.h"

#include "support/EventWait.h"

#include <QStandardPaths>
#include <QString>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib defines plain names (KeyPress, None, Bool) as macros.
#ifdef ZYN_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

namespace zyn::test
{
XServer::XServer()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty())
    {
        m_why = "no Xvfb on the PATH (scripts/install-deps installs xvfb)";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        m_why = "no pipe for the display number";
        return;
    }
    // The server writes its display number to descriptor 3 once it listens.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, so the copy at descriptor 3 is the one the server keeps.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string path = program.toStdString();
    std::vector<std::string> args = {path,   "-displayfd", "3", "-nolisten",    "tcp",      "-nolisten",
                                     "unix", "-screen",    "0", "1280x1024x24", "-nocursor"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0)
    {
        // After a failed spawn the pid is unspecified, and the destructor signals any value above
        // zero.
        m_pid = -1;
        ::close(fds[0]);
        m_why = "Xvfb could not be started";
        return;
    }
    std::string number;
    // The time limit applies to each byte, not to the whole number. The parent's write end is
    // closed by now, so a server that exits early gives end of file at once. A "7" and a newline
    // become ":7".
    pollfd ready{fds[0], POLLIN, 0};
    while (::poll(&ready, 1, kEventWaitMs) == 1)
    {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty())
        m_why = "Xvfb did not come up";
    else
        m_display = ":" + number;
}

XServer::~XServer()
{
    // Signals only a child that was started: kill with -1 would reach every process the user may
    // signal. The wait reaps the child, so no zombie stays behind.
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

#ifdef ZYN_HAVE_XTEST
struct RealKeyboard::Connection
{
    ::Display* display = XOpenDisplay(nullptr);
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
    void Send(const char* key, bool press)
    {
        // The name becomes a key symbol, then the key code that carries it. No Shift is added, so
        // "A" presses the same key as "a" on a usual layout.
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(key)), press ? True : False,
                          CurrentTime);
        // Each key is an event of its own at the server before the next.
        XSync(display, False);
    }
};

bool RealKeyboard::Built()
{
    return true;
}

RealKeyboard::RealKeyboard() : m_connection(std::make_unique<Connection>()) {}

bool RealKeyboard::Usable() const
{
    int event = 0, error = 0, major = 0, minor = 0;
    return m_connection->display &&
           XTestQueryExtension(m_connection->display, &event, &error, &major, &minor);
}

void RealKeyboard::Down(const char* key)
{
    m_connection->Send(key, true);
}

void RealKeyboard::Up(const char* key)
{
    m_connection->Send(key, false);
}
#else
// Empty but complete, since unique_ptr needs the whole type to destroy it.
struct RealKeyboard::Connection
{
};

bool RealKeyboard::Built()
{
    return false;
}

RealKeyboard::RealKeyboard() = default;

bool RealKeyboard::Usable() const
{
    return false;
}

void RealKeyboard::Down(const char*) {}

void RealKeyboard::Up(const char*) {}
#endif

RealKeyboard::~RealKeyboard() = default;

void RealKeyboard::Type(const char* text)
{
    for (const char* c = text; *c; ++c)
    {
        const char key[2] = {*c, '\0'};
        Down(key);
        Up(key);
    }
}
} // namespace zyn::test
