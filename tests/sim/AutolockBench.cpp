#include "sim/AutolockBench.h"

#include <algorithm>

namespace zyn::sim
{
namespace
{
constexpr std::uint8_t kOutputs = 0x01;
constexpr std::uint8_t kCheck = 0x02;
constexpr std::uint8_t kSelect = 0x03;
constexpr std::uint8_t kResponse = 0x04;
constexpr std::uint8_t kVersion = 0x01;
constexpr std::uint8_t kStatus = 0x10;
constexpr std::size_t kMessageBytes = 8;
constexpr std::size_t kAnswerBytes = 4;

// The format and image names of "format;image", which ends at a zero byte
// or with the payload.
std::vector<std::string> Names(const std::uint8_t* data, int count)
{
    std::vector<std::string> names(1);
    for (int i = 0; i < count && data[i] != 0; ++i)
    {
        if (data[i] == ';')
            names.emplace_back();
        else
            names.back() += static_cast<char>(data[i]);
    }
    names.resize(2);
    return names;
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

void PutBigEndian16(std::vector<std::uint8_t>& out, int value)
{
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}
} // namespace

AutolockBench::AutolockBench(ProjectorModel& model) : m_model(model)
{
    m_model.AttachBusDevice(kGenerator, this);
    m_model.AttachBusDevice(kProjector, this);
}

AutolockBench::~AutolockBench()
{
    m_model.AttachBusDevice(kGenerator, nullptr);
    m_model.AttachBusDevice(kProjector, nullptr);
}

void AutolockBench::BusWrite(std::uint8_t addr, const std::uint8_t* data, int count)
{
    std::lock_guard lock(m_mutex);
    if (count <= 0)
        return;
    if ((addr & 0xFE) == kGenerator)
        GeneratorWrite(data, count);
    else
        ProjectorWrite(data, count);
}

std::vector<std::uint8_t> AutolockBench::BusRead(std::uint8_t addr, int count)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> reply = (addr & 0xFE) == kGenerator ? GeneratorRead(count) : ProjectorRead(count);
    reply.resize(static_cast<std::size_t>(std::max(count, 0)));
    return reply;
}

void AutolockBench::GeneratorWrite(const std::uint8_t* data, int count)
{
    m_generatorRegister = data[0];
    if (m_generatorRegister == kOutputs && count > 1)
    {
        const bool on = data[1] != 0;
        if (on && !m_outputsOn)
            m_statusReads = 0;
        m_outputsOn = on;
    }
    else if (m_generatorRegister == kCheck)
    {
        const std::vector<std::string> names = Names(data + 1, count - 1);
        m_answer = std::string(m_formats.count(names[0]) ? "1" : "0") + ";" + (m_images.count(names[1]) ? "1" : "0");
    }
    else if (m_generatorRegister == kSelect)
    {
        const std::vector<std::string> names = Names(data + 1, count - 1);
        if (m_formats.count(names[0]) && m_images.count(names[1]))
        {
            m_output = names[0];
            m_statusReads = 0;
        }
    }
}

std::vector<std::uint8_t> AutolockBench::GeneratorRead(int)
{
    std::vector<std::uint8_t> reply;
    if (m_generatorRegister != kResponse)
        return reply;
    std::string message;
    if (!m_messages.empty())
    {
        message = m_messages.front();
        m_messages.pop_front();
    }
    PutText(reply, message, kMessageBytes);
    PutText(reply, m_answer, kAnswerBytes);
    return reply;
}

void AutolockBench::ProjectorWrite(const std::uint8_t* data, int count)
{
    m_projectorRegister = data[0];
    if (m_projectorRegister == kStatus && count > 1)
        m_port = data[1];
}

std::vector<std::uint8_t> AutolockBench::ProjectorRead(int)
{
    std::vector<std::uint8_t> reply;
    if (m_projectorRegister == kVersion)
        reply.assign(std::begin(kAppVersion), std::end(kAppVersion));
    else if (m_projectorRegister == kStatus)
    {
        const bool signal = m_port == kWiredPort && m_outputsOn && !m_output.empty();
        if (!signal)
            return reply; // stopped, nothing measured
        const bool locked = m_statusReads++ >= m_processingReads;
        const Timing timing = locked ? m_formats[m_output] : Timing{};
        reply.push_back(locked ? 2 : 1);
        PutBigEndian16(reply, timing.horizontalResolution);
        PutBigEndian16(reply, timing.verticalFrequency);
        reply.push_back(static_cast<std::uint8_t>(timing.vsyncs));
    }
    return reply;
}

void AutolockBench::AddFormat(const std::string& name, Timing timing)
{
    std::lock_guard lock(m_mutex);
    m_formats[name] = timing;
}

void AutolockBench::AddImage(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_images.insert(name);
}

void AutolockBench::QueueMessage(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back(text);
}

void AutolockBench::SetProcessingReads(int reads)
{
    std::lock_guard lock(m_mutex);
    m_processingReads = reads;
}

bool AutolockBench::OutputsOn() const
{
    std::lock_guard lock(m_mutex);
    return m_outputsOn;
}

std::string AutolockBench::Output() const
{
    std::lock_guard lock(m_mutex);
    return m_output;
}
} // namespace zyn::sim
