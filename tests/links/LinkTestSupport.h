#pragma once

#include "log/core/ILogNotify.h"
#include "log/streams/SilentStreamBuf.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "sim/CMessageResponder.h"
#include "sim/PtyPeer.h"
#include "support/FakeClock.h"
#include "support/TempProfile.h"

#include <string>
#include <thread>
#include <vector>

namespace zyn::test
{
// A log buffer that keeps what is written, with error and warning sections,
// bold and their ends as markers: <E> <W> <B> </B> and </> (normal).
class LogRecorder : public SilentStreamBuf
{
public:
    std::string raw;

    // The lines written so far, markers left out.
    std::vector<std::string> Lines() const;
    // The same lines with their markers.
    std::vector<std::string> RawLines() const;
    bool Contains(const std::string& text) const { return Plain().find(text) != std::string::npos; }
    std::string Plain() const;
    void Clear() override { raw.clear(); }

    void SetNormal() override { raw += "</>"; }
    void SetPlain() override { raw += "</B>"; }
    void SetBold() override { raw += "<B>"; }
    void BeginWarning() override { raw += "<W>"; }
    void BeginError() override { raw += "<E>"; }

protected:
    int_type overflow(int_type ch) override;
};

// A log stream over a recorder, as a tool hands one to a transport.
struct RecordedLog
{
    LogRecorder buffer;
    tostream stream{&buffer};
};

// Virtual time that gives the simulated device a turn at every sleep: the
// transport's polls then see the device's answer deterministically, and the
// waits are counted without being waited.
class PumpingClock final : public Clock
{
public:
    explicit PumpingClock(sim::PtyPeer& peer) : m_peer(peer), m_override(*this) {}
    std::uint32_t GetTickCount() override { return m_fake.GetTickCount(); }
    void Sleep(std::uint32_t ms) override;

    std::uint64_t SleptMs() const { return m_fake.SleptMs(); }
    const std::vector<std::uint32_t>& Sleeps() const { return m_sleeps; }
    void ClearSleeps() { m_sleeps.clear(); }
    FakeClock& Fake() { return m_fake; }

private:
    sim::PtyPeer& m_peer;
    FakeClock m_fake;
    std::vector<std::uint32_t> m_sleeps;
    ClockOverride m_override; // last: over the fake clock's own override
};

// A projector on a pseudo-terminal, reachable as COM port `port` through the
// port map setting, with temporary settings.
struct SimulatedSerialProjector
{
    explicit SimulatedSerialProjector(int port = 3);
    // Points COM `port` at this projector's line.
    void MapPort(int port);

    TempProfile profile;
    sim::ProjectorModel model;
    sim::Journal journal;
    sim::FaultPlan faults;
    sim::CMessageResponder responder{model, journal, faults};
    sim::PtyPeer peer{&responder};
};

// The lines written to one named log channel while it lives (their text, no
// formatting), with the thread each line was completed on.
class ChannelLines : public ILogNotify
{
public:
    explicit ChannelLines(std::string channel);
    ~ChannelLines() override;
    ChannelLines(const ChannelLines&) = delete;
    ChannelLines& operator=(const ChannelLines&) = delete;

    void OnLine(const std::string& channelName, const std::string& line) override;
    bool Contains(const std::string& text) const;

    std::vector<std::string> lines; // without their line ends
    std::vector<std::thread::id> threads;

private:
    std::string m_channel;
};

std::vector<std::uint8_t> ByteVector(std::initializer_list<int> values);

// An Orvane frame with its checksum byte appended: the low byte of the sum of
// every byte before it.
std::vector<std::uint8_t> WithSum(std::vector<std::uint8_t> frame);

// The two lines with which COM port `port` refuses `path` when it is not the
// pseudo-terminal the link had open.
std::vector<std::string> OtherTerminalRefused(int port, const std::string& path);
} // namespace zyn::test
