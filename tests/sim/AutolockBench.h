#pragma once

#include "sim/ProjectorModel.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zyn::sim
{
// A video signal generator wired to a projector's video input, as the bench
// of the autolock test has them. Both answer whole transactions; a write
// names the register in its first byte.
//
// Generator at 0x50:
//   01 outputs: one byte, 0 off, anything else on
//   02 check: "format;image", ended by a zero byte; the answer "f;i" (1 when
//      the generator has it, else 0) is kept for 04
//   03 select: the same text; the generator puts out that format when it
//      has both
//   04 response (read): 8 bytes of the oldest unsolicited message (empty when
//      there is none, taken by the read), then 4 bytes of the last answer,
//      both zero-padded
// Projector at 0x36:
//   01 (read) application version, three bytes
//   10 autolock status: the write's second byte names the input port; the read
//      answers for that port the autolock state (0 stopped, 1 processing,
//      2 locked), the horizontal resolution and the vertical frequency in
//      0.01 Hz (16 bits each, big-endian) and the vsyncs it took to find the
//      resolution (one byte)
// The generator's output is wired to port 2. From the moment the outputs go
// on with a format selected, the autolock of port 2 reports processing for
// the first `processingReads` status reads and then locked with the format's
// timing. Other ports, and outputs off, report stopped and zeros.
class AutolockBench : public ProjectorModel::BusDevice
{
public:
    static constexpr std::uint8_t kGenerator = 0x50;
    static constexpr std::uint8_t kProjector = 0x36;
    static constexpr std::uint8_t kWiredPort = 2;
    static constexpr std::uint8_t kAppVersion[3] = {1, 4, 2};

    struct Timing
    {
        int horizontalResolution = 0;
        int verticalFrequency = 0; // 0.01 Hz
        int vsyncs = 0;
    };

    // Attaches itself at both addresses of `model`.
    explicit AutolockBench(ProjectorModel& model);
    ~AutolockBench() override;
    AutolockBench(const AutolockBench&) = delete;
    AutolockBench& operator=(const AutolockBench&) = delete;

    void BusWrite(std::uint8_t addr, const std::uint8_t* data, int count) override;
    std::vector<std::uint8_t> BusRead(std::uint8_t addr, int count) override;

    void AddFormat(const std::string& name, Timing timing);
    void AddImage(const std::string& name);
    // Text the generator sends on its own (a power-up banner, say).
    void QueueMessage(const std::string& text);
    void SetProcessingReads(int reads);

    bool OutputsOn() const;
    // The format the generator puts out, empty for none.
    std::string Output() const;

private:
    void GeneratorWrite(const std::uint8_t* data, int count);
    std::vector<std::uint8_t> GeneratorRead(int count);
    void ProjectorWrite(const std::uint8_t* data, int count);
    std::vector<std::uint8_t> ProjectorRead(int count);

    ProjectorModel& m_model;
    mutable std::mutex m_mutex;
    std::map<std::string, Timing> m_formats;
    std::set<std::string> m_images;
    std::deque<std::string> m_messages;
    std::string m_answer;
    std::string m_output;
    bool m_outputsOn = false;
    int m_processingReads = 1;
    int m_statusReads = 0; // of port 2 since the outputs went on
    std::uint8_t m_generatorRegister = 0;
    std::uint8_t m_projectorRegister = 0;
    std::uint8_t m_port = 0;
};
} // namespace zyn::sim
