/*
 * Stands in for a Tarvesh server: it creates projector and buffer objects whose writes and reads
 * become I2C transfers on a projector model. Most calls on these objects go through Enter, which
 * first throws a failure armed for that member and then adds the call to the server's journal. A
 * request buffer supplies the sub-address and bytes for a write, and a reply buffer is filled by a
 * read. The objects keep a reference to the server, so it must outlive them.
 */
#include "sim/TarveshSimServer.h"

#include <cstdio>

namespace zyn::sim
{
namespace
{
// Two lower-case digits per byte with single spaces between: 0A FF gives "0a ff". An empty vector
// gives an empty string.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    char text[4];
    for (std::uint8_t b : bytes)
    {
        std::snprintf(text, sizeof text, "%02x", b);
        if (!out.empty())
            out += ' ';
        out += text;
    }
    return out;
}

// "=value", the journal's form of a property write.
std::string Assigned(const std::string& value)
{
    std::string text(1, '=');
    text.append(value);
    return text;
}

// A byte buffer with a read position. Setters call Enter before they change anything, so a call
// that is made to fail leaves the buffer as it was.
class SimBuffer : public ITarveshIOBuffer
{
public:
    SimBuffer(TarveshSimServer& server, std::string name) : m_server(server), m_name(std::move(name)) {}
    // The release is journaled too, so tests can see when and in which order objects are let go.
    // It bypasses Check, since a destructor must not throw.
    ~SimBuffer() override { m_server.Note("Release(" + m_name + ")"); }

    void SetSubAddress(std::int32_t subAddress) override
    {
        Enter("SubAddress", Assigned(std::to_string(subAddress)));
        m_subAddress = subAddress;
    }
    void SetLength(std::int32_t length) override
    {
        Enter("Length", Assigned(std::to_string(length)));
        m_length = length;
    }
    void AddByte(std::uint8_t value) override
    {
        Enter("AddByte", Assigned(std::to_string(value)));
        m_data.push_back(value);
    }
    // Each call moves on by one byte; past the end it returns 0 and does not throw. AddByte leaves
    // the position alone, while Clear, SetData and Fill rewind it.
    std::uint8_t GetByte() override
    {
        Enter("GetByte", "");
        return m_next < m_data.size() ? m_data[m_next++] : 0;
    }
    void Clear() override
    {
        Enter("Clear", "");
        m_data.clear();
        m_next = 0;
    }
    std::vector<std::uint8_t> GetData() override
    {
        Enter("Data", "");
        return m_data;
    }
    void SetData(const std::vector<std::uint8_t>& data) override
    {
        Enter("Data", Assigned(Hex(data)));
        m_data = data;
        m_next = 0;
    }
    // Neither this nor GetLength is journaled or can be made to fail, so WriteBus and ReadBus can
    // use them without adding entries.
    std::int32_t GetSubAddress() override { return m_subAddress; }
    std::int32_t GetLength() override { return m_length; }

    const std::string& Name() const { return m_name; }
    // The server's side: the reply's bytes.
    void Fill(std::vector<std::uint8_t> data)
    {
        m_data = std::move(data);
        m_next = 0;
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_data; }

private:
    // Check comes first, so a call that throws leaves no entry in the journal. It gets the bare
    // member name, while the entry also names the buffer, as in "Buffer1.Length=4".
    void Enter(const std::string& member, const std::string& value)
    {
        m_server.Check(member);
        m_server.Note(m_name + "." + member + value);
    }

    TarveshSimServer& m_server;
    std::string m_name;
    std::int32_t m_subAddress = 0;
    std::int32_t m_length = 0;
    std::vector<std::uint8_t> m_data;
    std::size_t m_next = 0;
};

// The type and address belong to this object, but speed, write-response flag and the other
// settings live in the server, so they outlast the projector and tests can preset them.
class SimProjector : public ITarveshProjector
{
public:
    explicit SimProjector(TarveshSimServer& server) : m_server(server) {}
    ~SimProjector() override { m_server.Note("Release(Projector)"); }

    std::int32_t GetTypeID() override
    {
        Enter("TypeID", "");
        return m_type;
    }
    void SetTypeID(std::int32_t type) override
    {
        Enter("TypeID", Assigned(std::to_string(type)));
        m_type = type;
    }
    void SetAddress(std::int32_t address) override
    {
        Enter("Address", Assigned(std::to_string(address)));
        // Only the low 8 bits are kept: 0x136 becomes 0x36.
        m_address = static_cast<std::uint8_t>(address);
    }
    void Reset() override { Enter("Reset", ""); }
    void Write(ITarveshIOBuffer& request) override
    {
        // The cast is unchecked, so buffers passed in must come from this server's CreateIOBuffer.
        auto& buffer = static_cast<SimBuffer&>(request);
        Enter("Write", "(" + buffer.Name() + ")");
        WriteBus(buffer);
    }
    void Read(ITarveshIOBuffer& reply) override
    {
        auto& buffer = static_cast<SimBuffer&>(reply);
        Enter("Read", "(" + buffer.Name() + ")");
        ReadBus(buffer);
    }
    void WriteRead(ITarveshIOBuffer& request, ITarveshIOBuffer& reply) override
    {
        auto& out = static_cast<SimBuffer&>(request);
        auto& in = static_cast<SimBuffer&>(reply);
        // Journaled as one call; the two transfers below add no Write or Read entries, and
        // failures armed for those members do not fire here.
        Enter("WriteRead", "(" + out.Name() + ", " + in.Name() + ")");
        WriteBus(out);
        ReadBus(in);
    }
    std::string GetDescription() override
    {
        Enter("Description", "");
        return m_server.descriptionText;
    }
    std::int32_t GetSpeed() override
    {
        Enter("Speed", "");
        return m_server.speed;
    }
    void SetSpeed(std::int32_t kHz) override
    {
        Enter("Speed", Assigned(std::to_string(kHz)));
        m_server.speed = kHz;
    }
    std::int32_t GetCanSetSpeed() override
    {
        Enter("CanSetSpeed", "");
        return m_server.canSetSpeed;
    }
    std::int32_t GetWriteResponseInDriver() override
    {
        Enter("WriteResponseInDriver", "");
        return m_server.writeResponse;
    }
    void SetWriteResponseInDriver(std::int32_t flag) override
    {
        Enter("WriteResponseInDriver", Assigned(std::to_string(flag)));
        m_server.writeResponse = flag;
    }
    std::int32_t GetDriverType() override
    {
        Enter("DriverType", "");
        return m_server.driverType;
    }
    std::int32_t GetMaxMsgSize() override
    {
        Enter("MaxMsgSize", "");
        return m_server.maxMsgSize;
    }

private:
    void Enter(const std::string& member, const std::string& value)
    {
        m_server.Check(member);
        m_server.Note("Projector." + member + value);
    }

    // Sends the sub-address high byte first, followed by the data. Its value decides its width:
    // 0x50 goes out as 50, 0x1234 as 12 34.
    void WriteBus(SimBuffer& request)
    {
        const std::int32_t sub = request.GetSubAddress();
        std::vector<std::uint8_t> bus;
        if (sub > 0xFF)
            bus.push_back(static_cast<std::uint8_t>((sub >> 8) & 0xFF));
        bus.push_back(static_cast<std::uint8_t>(sub & 0xFF));
        bus.insert(bus.end(), request.Bytes().begin(), request.Bytes().end());
        m_server.Model().I2CWrite(m_address, bus.data(), static_cast<int>(bus.size()));
    }

    void ReadBus(SimBuffer& reply)
    {
        // A replyLength of 0 or more overrides the length the caller set, so a test can force a
        // short, long or empty read; a negative one leaves the caller's length in force.
        const int count = m_server.replyLength >= 0 ? m_server.replyLength : reply.GetLength();
        // The low address bit marks the transfer as a read: 0x36 becomes 0x37.
        reply.Fill(m_server.Model().I2CRead(static_cast<std::uint8_t>(m_address | 1), count));
    }

    TarveshSimServer& m_server;
    std::int32_t m_type = 0;
    std::uint8_t m_address = 0;
};
} // namespace

TarveshSimServer::TarveshSimServer(ProjectorModel& model) : m_model(model) {}

TarveshSimServer::~TarveshSimServer() = default;

std::unique_ptr<ITarveshProjector> TarveshSimServer::CreateProjector()
{
    // Noted before the refusal, so a refused creation still shows in the journal.
    Note("Create(Projector)");
    if (refuseProjector)
        return nullptr;
    return std::make_unique<SimProjector>(*this);
}

std::unique_ptr<ITarveshIOBuffer> TarveshSimServer::CreateIOBuffer()
{
    // Refused buffers use up a number as well. With refuseBuffersFrom at 2, Buffer1 is created and
    // every later one is refused; 0 refuses none.
    const int number = ++m_buffers;
    const std::string name = "Buffer" + std::to_string(number);
    Note("Create(" + name + ")");
    if (refuseBuffersFrom > 0 && number >= refuseBuffersFrom)
        return nullptr;
    return std::make_unique<SimBuffer>(*this, name);
}

std::vector<std::string> TarveshSimServer::Calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void TarveshSimServer::ClearCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// Arms one failure per member name, and arming the same name again replaces the first. The name
// carries no object, so "Data" hits whichever buffer gets or sets its data next.
void TarveshSimServer::FailNext(const std::string& member, ServerError error)
{
    std::lock_guard lock(m_mutex);
    m_failures[member] = std::move(error);
}

void TarveshSimServer::Note(const std::string& call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(call);
}

// Throws the armed error once: it is removed first, so a repeat of the call succeeds. The lock is
// released before the throw.
void TarveshSimServer::Check(const std::string& member)
{
    ServerError error;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_failures.find(member);
        if (it == m_failures.end())
            return;
        error = std::move(it->second);
        m_failures.erase(it);
    }
    throw error;
}
} // namespace zyn::sim
