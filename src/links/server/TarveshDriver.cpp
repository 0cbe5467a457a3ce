#include "links/server/TarveshDriver.h"

#include "links/core/VendorLibrary.h"
#include "log/core/ExitCleanup.h"
#include "log/streams/tostream.h"
#include "platform/settings/Profile.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

using zyn::ServerError;

namespace zyn
{
namespace
{
ProjectorServer*& InProcessServer()
{
    static ProjectorServer* server = nullptr;
    return server;
}
} // namespace

ProjectorServerOverride::ProjectorServerOverride(ProjectorServer& server) : m_previous(InProcessServer())
{
    InProcessServer() = &server;
}

ProjectorServerOverride::~ProjectorServerOverride()
{
    InProcessServer() = m_previous;
}

ProjectorServer* ProjectorServerOverride::Current()
{
    return InProcessServer();
}
} // namespace zyn

namespace
{
// The two process-wide streams. Held from the heap and let go by the exit
// clean-ups: a stream must not outlive the log's own registries, which a
// static destructor of ours could not promise.
struct ErrorStreams
{
    std::unique_ptr<tostream> first;
    std::unique_ptr<tostream> second;
};

ErrorStreams& Streams()
{
    static ErrorStreams* streams = new ErrorStreams;
    return *streams;
}

void ReplaceErrorStreams()
{
    ErrorStreams& streams = Streams();
    streams.first = std::make_unique<tostream>(TarveshDriver::kChannel);
    streams.second = std::make_unique<tostream>(TarveshDriver::kChannel);
    static const bool cleanup = []
    {
        zyn::RegisterExitCleanup(
            []
            {
                Streams().first.reset();
                Streams().second.reset();
            });
        return true;
    }();
    (void)cleanup;
}

ServerError NotRegistered(std::string description)
{
    return ServerError{"", std::move(description), zyn::kServerClassNotRegistered};
}

// The text of the failure being handled, whatever was thrown.
CString CurrentErrorText()
{
    try
    {
        throw;
    }
    catch (const ServerError& error)
    {
        return TarveshDriver::ErrorText(error);
    }
    catch (const std::exception& error)
    {
        return TarveshDriver::ErrorText(ServerError{"", error.what(), zyn::kServerUnspecifiedError});
    }
    catch (...)
    {
        return TarveshDriver::ErrorText(ServerError{});
    }
}

// The bytes of a reply into the caller's buffer: at most `len`, the rest of
// the buffer left as it was.
void CopyReply(const std::vector<std::uint8_t>& data, std::uint8_t* buf, int len)
{
    if (buf == nullptr || len <= 0)
        return;
    const std::size_t count = std::min(data.size(), static_cast<std::size_t>(len));
    if (count > 0)
        std::memcpy(buf, data.data(), count);
}

struct SystemText
{
    std::uint32_t code;
    const char* text;
};

constexpr SystemText kSystemTexts[] = {
    {0x00000000u, "The operation completed successfully."},
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80010001u, "Call was rejected by callee."},
    {0x80020003u, "Member not found."},
    {0x80020005u, "Type mismatch."},
    {0x80020009u, "Exception occurred."},
    {0x8002000Eu, "Invalid number of parameters."},
    {0x80040154u, "Class not registered"},
    {0x800401F3u, "Invalid class string"},
    {0x80070005u, "Access is denied."},
    {0x8007000Eu, "Not enough storage is available to complete this operation."},
    {0x80070057u, "The parameter is incorrect."},
    {0x800706BAu, "The RPC server is unavailable."},
};
} // namespace

// The link's server objects. The plug-in's library, when there is one, goes
// last: the objects' code lives in it.
struct TarveshDriver::Server
{
    std::unique_ptr<VendorLibrary> library;
    std::unique_ptr<zyn::ITarveshProjector> projector;
    std::unique_ptr<zyn::ITarveshIOBuffer> writeBuffer;
    std::unique_ptr<zyn::ITarveshIOBuffer> readBuffer;

    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server()
    {
        readBuffer.reset();
        writeBuffer.reset();
        projector.reset();
    }

    // An object the server did not make fails as an invalid pointer where it
    // is first used.
    template <class Object> static Object& Use(const std::unique_ptr<Object>& object)
    {
        if (!object)
            throw ServerError{"", "", zyn::kServerInvalidPointer};
        return *object;
    }
    zyn::ITarveshProjector& Projector() const { return Use(projector); }
    zyn::ITarveshIOBuffer& WriteBuffer() const { return Use(writeBuffer); }
    zyn::ITarveshIOBuffer& ReadBuffer() const { return Use(readBuffer); }

    // The in-process server, else the plug-in's, loaded into `library`.
    zyn::ProjectorServer& Find()
    {
        if (zyn::ProjectorServer* server = zyn::ProjectorServerOverride::Current())
            return *server;
        const CString file = zyn::GetProfile().GetProfileString(kSection, "Library", "");
        if (file.IsEmpty())
            throw NotRegistered("no projector server library is set (\"Tarvesh\", \"Library\")");
        library = std::make_unique<VendorLibrary>();
        if (!library->Load(std::string(file.GetString())))
            throw NotRegistered(std::string("cannot load the projector server library ") + file.GetString());
        TarveshProjectorServerFn* entry = nullptr;
        if (!library->Bind("TarveshProjectorServer", entry))
            throw NotRegistered(std::string(file.GetString()) + " does not export TarveshProjectorServer");
        zyn::ProjectorServer* server = entry();
        if (server == nullptr)
            throw NotRegistered("");
        return *server;
    }
};

TarveshDriver::TarveshDriver(int typeCode)
{
    ReplaceErrorStreams();
    auto server = std::make_unique<Server>();
    try
    {
        zyn::ProjectorServer& source = server->Find();
        // Whether each object came is seen where it is first used.
        server->projector = source.CreateProjector();
        server->writeBuffer = source.CreateIOBuffer();
        server->readBuffer = source.CreateIOBuffer();
        server->Projector().SetTypeID(typeCode);
        m_server = std::move(server);
    }
    catch (...)
    {
        const CString text = CurrentErrorText();
        tostream& log = ErrorStream();
        if (!IsNullStream(log))
            log << LogError << "Error: cannot create Tarvesh objects: " << text << LogNormal << std::endl;
    }
}

TarveshDriver::~TarveshDriver() = default;

tostream& TarveshDriver::ErrorStream()
{
    ErrorStreams& streams = Streams();
    return streams.first ? *streams.first : GetNullStream();
}

CString TarveshDriver::SystemMessage(std::int32_t code)
{
    const auto value = static_cast<std::uint32_t>(code);
    for (const SystemText& entry : kSystemTexts)
        if (entry.code == value)
            return entry.text;
    // Codes reserved to the server's dispatch interfaces are numbered.
    if (value >= 0x80040200u && value <= 0x8004FFFFu)
        return CString::Formatted("IDispatch error #%u", value - 0x80040200u);
    return CString::Formatted("Unknown error 0x%0X", value);
}

CString TarveshDriver::ErrorText(const ServerError& error)
{
    CString text;
    if (!error.source.empty())
        text += CString(error.source.c_str()) + ": ";
    if (!error.description.empty())
        text += CString(error.description.c_str()) + ", ";
    text += SystemMessage(error.code);
    return text;
}

void TarveshDriver::LogFailure(const char* operation, const CString& text)
{
    tostream& log = ErrorStream();
    if (!IsNullStream(log))
        log << LogError << "Error: " << operation << " failed: " << text << LogNormal << std::endl;
}

template <class Result, class Body>
Result TarveshDriver::Call(const char* operation, Result noServer, Result failure, Body body)
{
    if (!m_server)
        return noServer;
    try
    {
        return body(*m_server);
    }
    catch (...)
    {
        LogFailure(operation, CurrentErrorText());
        return failure;
    }
}

void TarveshDriver::WriteRequest(Server& server, std::uint8_t addr, int subaddr, const std::uint8_t* data,
                                 int len)
{
    zyn::ITarveshProjector& projector = server.Projector();
    projector.SetAddress(addr);
    zyn::ITarveshIOBuffer& request = server.WriteBuffer();
    request.Clear();
    request.SetSubAddress(subaddr);
    // An empty request carries no data at all.
    if (len > 0 && data != nullptr)
        request.SetData(std::vector<std::uint8_t>(data, data + len));
    projector.Write(request);
}

int TarveshDriver::Reset()
{
    // Without a server there is no link to reset: that is no success.
    return Call("Reset", 1, 1,
                [](Server& server)
                {
                    server.Projector().Reset();
                    return 0;
                });
}

int TarveshDriver::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    return Call("Send", 1, 1,
                [&](Server& server)
                {
                    WriteRequest(server, addr, subaddr, image != nullptr ? image + subaddr : nullptr, len);
                    return 0;
                });
}

int TarveshDriver::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return Call("SendData", 1, 1,
                [&](Server& server)
                {
                    WriteRequest(server, addr, subaddr, data, len);
                    return 0;
                });
}

int TarveshDriver::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    return SendData(data, addr, subaddr, len);
}

int TarveshDriver::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    return Call("SendByteToAddr", 1, 1,
                [&](Server& server)
                {
                    zyn::ITarveshProjector& projector = server.Projector();
                    projector.SetAddress(addr);
                    zyn::ITarveshIOBuffer& request = server.WriteBuffer();
                    request.Clear();
                    request.SetSubAddress(subaddr);
                    request.AddByte(value);
                    projector.Write(request);
                    return 0;
                });
}

int TarveshDriver::ReadByte(std::uint8_t addr)
{
    return Call("ReadByte", 0, 0,
                [&](Server& server)
                {
                    zyn::ITarveshProjector& projector = server.Projector();
                    projector.SetAddress(addr);
                    zyn::ITarveshIOBuffer& reply = server.ReadBuffer();
                    reply.Clear();
                    reply.SetLength(1);
                    projector.Read(reply);
                    return static_cast<int>(reply.GetByte());
                });
}

int TarveshDriver::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    return Call("ReadStr", 1, 1,
                [&](Server& server)
                {
                    zyn::ITarveshProjector& projector = server.Projector();
                    projector.SetAddress(addr);
                    zyn::ITarveshIOBuffer& reply = server.ReadBuffer();
                    reply.Clear();
                    reply.SetLength(len);
                    projector.Read(reply);
                    CopyReply(reply.GetData(), buf, len);
                    return 0;
                });
}

int TarveshDriver::SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len,
                            std::uint8_t* buf, int readLen)
{
    return Call("SendRead", 1, 1,
                [&](Server& server)
                {
                    zyn::ITarveshProjector& projector = server.Projector();
                    projector.SetAddress(addr);
                    zyn::ITarveshIOBuffer& request = server.WriteBuffer();
                    request.Clear();
                    request.SetSubAddress(subaddr);
                    if (len > 0 && data != nullptr)
                        request.SetData(std::vector<std::uint8_t>(data, data + len));
                    zyn::ITarveshIOBuffer& reply = server.ReadBuffer();
                    reply.Clear();
                    reply.SetLength(readLen);
                    projector.WriteRead(request, reply);
                    CopyReply(reply.GetData(), buf, readLen);
                    return 0;
                });
}

std::uint8_t TarveshDriver::TypeID()
{
    return Call("TypeID", std::uint8_t{0}, std::uint8_t{0},
                [](Server& server) { return static_cast<std::uint8_t>(server.Projector().GetTypeID()); });
}

CString TarveshDriver::GetDescription()
{
    return Call("GetDescription", CString(), CString(),
                [](Server& server) { return CString(server.Projector().GetDescription().c_str()); });
}

bool TarveshDriver::CanSetI2CSpeed()
{
    return Call("CanSetI2CSpeed", false, false,
                [](Server& server) { return server.Projector().GetCanSetSpeed() != 0; });
}

void TarveshDriver::SetI2CSpeed(int kHz)
{
    Call("SetI2CSpeed", 0, 0,
         [&](Server& server)
         {
             server.Projector().SetSpeed(kHz);
             return 0;
         });
}

int TarveshDriver::GetI2CSpeed()
{
    return Call("GetI2CSpeed", -1, -1,
                [](Server& server) { return static_cast<int>(server.Projector().GetSpeed()); });
}

void TarveshDriver::SetWriteResponseInDriver(bool writeResponse)
{
    Call("SetWriteResponseInDriver", 0, 0,
         [&](Server& server)
         {
             server.Projector().SetWriteResponseInDriver(writeResponse ? 1 : 0);
             return 0;
         });
}

bool TarveshDriver::GetWriteResponseInDriver()
{
    return Call("GetWriteResponseInDriver", true, true,
                [](Server& server) { return server.Projector().GetWriteResponseInDriver() != 0; });
}

int TarveshDriver::GetDriverType()
{
    return Call("GetDriverType", 0, 0,
                [](Server& server) { return static_cast<int>(server.Projector().GetDriverType()); });
}

int TarveshDriver::GetMaxMsgSize()
{
    return Call("GetMaxMsgSize", -1, -1,
                [](Server& server) { return static_cast<int>(server.Projector().GetMaxMsgSize()); });
}
