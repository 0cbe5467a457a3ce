#pragma once

#include "sim/Responder.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zyn::sim
{
// A pseudo-terminal whose slave side plays the serial port and whose master
// side is the simulated projector. The transport opens SlavePath() like any
// serial device.
//
// Two ways to run the device side:
// - Pump(): on the caller's thread, handle whatever request bytes are there
//   and wait until the reply is readable on the slave side. Tests on virtual
//   time call it from their sleeper, so every poll of the transport gives the
//   device one deterministic turn.
// - Start()/Stop(): a peer thread answering in real time.
// - Serve(): one real-time turn on the caller's thread, for a program that
//   is the device (zynsim).
//
// The peer keeps a slave descriptor of its own open (never read): it keeps
// the line alive between the transport's opens and lets the peer see how many
// bytes wait on the slave side. A program that must notice when its user
// closes the line lets go of it (ReleaseSlave).
class PtyPeer
{
public:
    explicit PtyPeer(Responder* responder = nullptr);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; }

    // Device side by hand: send bytes to the slave (returns once they are
    // readable there), take what the slave side has written so far.
    void Send(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> Take();
    // Bytes waiting to be read on the slave side.
    int SlaveInputCount() const;

    // One turn of the device on the caller's thread; returns true when it
    // saw request bytes.
    bool Pump();

    void Start();
    void Stop();

    enum class Turn
    {
        Idle,      // nothing arrived within the time
        Served,    // request bytes arrived and were answered
        NoListener // nobody holds the slave side open
    };
    // Waits up to `timeoutMs` for request bytes and answers them, spending
    // each reply's delay in real time.
    Turn Serve(int timeoutMs);
    // Closes the peer's own slave descriptor, so that the line reports when
    // the last other user has closed it.
    void ReleaseSlave();
    // The line goes away as an unplugged adapter's does: the terminal closes,
    // whoever still has its slave side open is hung up (every call fails with
    // EIO), and its path disappears. The peer does nothing from then on.
    void Unplug();

private:
    std::vector<std::uint8_t> ReadMaster();
    void WriteMaster(const std::vector<std::uint8_t>& bytes, bool waitVisible);
    void Run();

    Responder* m_responder;
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
} // namespace zyn::sim
