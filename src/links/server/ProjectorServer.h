#pragma once

// The projector server: an outside component that several programs can use at
// the same time to reach one projector. It is a plug-in library named by the
// "Library" setting of the "Tarvesh" section, exporting
//
//   extern "C" zyn::ProjectorServer* TarveshProjectorServer();
//
// which answers the library's server object (owned by the library, alive
// until it is unloaded) or null. The server makes projector objects and I/O
// buffer objects; every member may fail by throwing ServerError, which the
// caller turns into a log line and a failure status.
//
// The declarations below are the contract with the plug-in: they are built
// into both sides, so the types are visible across the library boundary.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define ZYN_SERVER_API __attribute__((visibility("default")))

namespace zyn
{
// Result codes in the server's 32-bit layout (the high bit marks a failure).
inline constexpr std::int32_t kServerInvalidPointer = static_cast<std::int32_t>(0x80004003u);
inline constexpr std::int32_t kServerUnspecifiedError = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t kServerClassNotRegistered = static_cast<std::int32_t>(0x80040154u);

// A failure reported by the server: which part of it failed (may be empty),
// what it says about it (may be empty), and the result code.
struct ZYN_SERVER_API ServerError
{
    std::string source;
    std::string description;
    std::int32_t code = kServerUnspecifiedError;
};

// A buffer object ("Tarvesh.IOBuffer"): a request's sub-address and data, or
// a read's length and the bytes read.
class ZYN_SERVER_API ITarveshIOBuffer
{
public:
    virtual ~ITarveshIOBuffer() = default;
    virtual void SetSubAddress(std::int32_t subAddress) = 0;
    // Bytes to read.
    virtual void SetLength(std::int32_t length) = 0;
    virtual void AddByte(std::uint8_t value) = 0;
    // The next byte of the data.
    virtual std::uint8_t GetByte() = 0;
    virtual void Clear() = 0;
    virtual std::vector<std::uint8_t> GetData() = 0;
    virtual void SetData(const std::vector<std::uint8_t>& data) = 0;
    // For the server's own side, which reads the requests it is handed.
    virtual std::int32_t GetSubAddress() = 0;
    virtual std::int32_t GetLength() = 0;
};

// A projector object ("Tarvesh.Projector"). Flags are 32-bit integers,
// non-zero for true.
class ZYN_SERVER_API ITarveshProjector
{
public:
    virtual ~ITarveshProjector() = default;
    virtual std::int32_t GetTypeID() = 0;
    virtual void SetTypeID(std::int32_t type) = 0;
    // The device address of the following requests.
    virtual void SetAddress(std::int32_t address) = 0;
    virtual void Reset() = 0;
    virtual void Write(ITarveshIOBuffer& request) = 0;
    virtual void Read(ITarveshIOBuffer& reply) = 0;
    virtual void WriteRead(ITarveshIOBuffer& request, ITarveshIOBuffer& reply) = 0;
    virtual std::string GetDescription() = 0;
    virtual std::int32_t GetSpeed() = 0;
    virtual void SetSpeed(std::int32_t kHz) = 0;
    virtual std::int32_t GetCanSetSpeed() = 0;
    virtual std::int32_t GetWriteResponseInDriver() = 0;
    virtual void SetWriteResponseInDriver(std::int32_t flag) = 0;
    virtual std::int32_t GetDriverType() = 0;
    virtual std::int32_t GetMaxMsgSize() = 0;
};

// The server. A creation that fails answers null or throws ServerError.
class ZYN_SERVER_API ProjectorServer
{
public:
    virtual ~ProjectorServer() = default;
    virtual std::unique_ptr<ITarveshProjector> CreateProjector() = 0;
    virtual std::unique_ptr<ITarveshIOBuffer> CreateIOBuffer() = 0;
};

// Makes `server` the projector server of the process for the lifetime of
// this object, in place of the plug-in (an in-process server); overrides nest.
class ProjectorServerOverride
{
public:
    explicit ProjectorServerOverride(ProjectorServer& server);
    ~ProjectorServerOverride();
    ProjectorServerOverride(const ProjectorServerOverride&) = delete;
    ProjectorServerOverride& operator=(const ProjectorServerOverride&) = delete;

    // The in-process server, or null.
    static ProjectorServer* Current();

private:
    ProjectorServer* m_previous;
};
} // namespace zyn

extern "C"
{
    using TarveshProjectorServerFn = zyn::ProjectorServer*();
}
