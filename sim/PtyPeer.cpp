/*
 * Plays the device end of a serial line over a pseudo-terminal: another program can open the slave
 * path while this class reads and writes the master. Incoming bytes go to the responder's Feed and
 * its reply chunks are written back, either when a caller runs Pump or Serve or on the thread that
 * Start creates. Pump skips the chunk delays and waits until replies are visible on the slave;
 * Serve keeps the delays and does not wait.
 */
#include "sim/PtyPeer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace zyn::sim
{
PtyPeer::PtyPeer(Responder* responder) : m_responder(responder)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    char name[128] = {};
    if (ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    m_slavePath = name;
    // Holding a slave descriptor keeps the line from reporting a hang-up while no one else has it
    // open, and lets SlaveInputCount look at the queue.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0)
        throw std::runtime_error("cannot open the pseudo-terminal slave");
    // Raw from the start: no echo of the device's bytes back to it.
    termios tio{};
    tcgetattr(m_slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(m_slave, TCSANOW, &tio);
}

PtyPeer::~PtyPeer()
{
    Stop();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

int PtyPeer::SlaveInputCount() const
{
    int count = 0;
    // After ReleaseSlave the descriptor is -1, so the call fails and the count is 0.
    if (::ioctl(m_slave, TIOCINQ, &count) != 0)
        return 0;
    return count;
}

std::vector<std::uint8_t> PtyPeer::ReadMaster()
{
    // A read (unlike poll) pushes bytes the slave has just written through
    // the line at once, so nothing written before this call is missed.
    std::vector<std::uint8_t> out;
    std::uint8_t buf[4096];
    for (;;)
    {
        ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0)
        {
            out.insert(out.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Ends on a drained line (EAGAIN) as well as on a closed one.
        break;
    }
    return out;
}

void PtyPeer::WriteMaster(const std::vector<std::uint8_t>& bytes, bool waitVisible)
{
    // Taken before the first write: with 3 bytes already queued and 5 sent, the wait below ends at
    // 8.
    const int before = waitVisible ? SlaveInputCount() : 0;
    std::size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0)
        {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        // A full line is tried again after at most 10 ms, and the stop flag is checked each round
        // so that Stop can join the thread.
        pollfd pfd{m_master, POLLOUT, 0};
        ::poll(&pfd, 1, 10);
        if (m_stop)
            return;
    }
    if (!waitVisible)
        return;
    // The line hands the bytes over asynchronously; wait (bounded) until the
    // slave side can see them so the caller's next poll finds them.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (SlaveInputCount() < before + static_cast<int>(bytes.size()) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}

void PtyPeer::Send(const std::vector<std::uint8_t>& bytes)
{
    WriteMaster(bytes, true);
}

std::vector<std::uint8_t> PtyPeer::Take()
{
    return ReadMaster();
}

bool PtyPeer::Pump()
{
    std::vector<std::uint8_t> in = ReadMaster();
    if (in.empty() || !m_responder)
        return !in.empty();
    for (ReplyChunk& chunk : m_responder->Feed(in.data(), in.size()))
        WriteMaster(chunk.bytes, true);
    return true;
}

void PtyPeer::Start()
{
    if (m_thread.joinable())
        return;
    // Must be cleared before the thread exists, or Run could end at once.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void PtyPeer::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void PtyPeer::Run()
{
    while (!m_stop)
        Serve(20);
}

PtyPeer::Turn PtyPeer::Serve(int timeoutMs)
{
    pollfd pfd{m_master, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeoutMs);
    if (ready <= 0)
        return Turn::Idle;
    // Bytes left by a listener that has gone are still served first, since a hang-up counts only
    // without POLLIN.
    if ((pfd.revents & POLLIN) == 0 && (pfd.revents & POLLHUP) != 0)
    {
        // poll reports a closed line at once; wait out the turn instead of
        // spinning on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return Turn::NoListener;
    }
    std::vector<std::uint8_t> in = ReadMaster();
    if (in.empty())
        return Turn::Idle;
    if (m_responder)
        for (ReplyChunk& chunk : m_responder->Feed(in.data(), in.size()))
        {
            if (chunk.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delayMs));
            WriteMaster(chunk.bytes, false);
        }
    return Turn::Served;
}

void PtyPeer::ReleaseSlave()
{
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
}

void PtyPeer::Unplug()
{
    // The thread has to be gone before the master is closed, or it could poll a descriptor number
    // that has since been reused.
    Stop();
    ReleaseSlave();
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
} // namespace zyn::sim
