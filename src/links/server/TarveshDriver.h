#pragma once

#include "links/core/I2C.h"
#include "links/server/ProjectorServer.h"

#include <memory>

class tostream;

// The shared-projector link: built by the factory for every type code while
// the share-projector setting is on. It drives no link itself but hands every
// register access to the projector server (ProjectorServer.h), which other
// programs may be using at the same time: one projector object stamped with
// the type code asked for, a write buffer and a read buffer.
//
// Server failures never leave the link: each becomes one line in
// "Projector Errors" and the operation's failure value. A link whose server
// objects could not be made says so once and then answers every operation
// with its no-server value, silently.
class TarveshDriver : public I2C
{
public:
    explicit TarveshDriver(int typeCode);
    ~TarveshDriver() override;

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override;
    std::uint8_t TypeID() override;
    CString GetDescription() override;
    bool CanSetI2CSpeed() override;
    void SetI2CSpeed(int kHz) override;
    int GetI2CSpeed() override;
    void SetWriteResponseInDriver(bool writeResponse) override;
    bool GetWriteResponseInDriver() override;
    int GetDriverType() override;
    int GetMaxMsgSize() override;

    bool HasServer() const { return m_server != nullptr; }

    // "source: description, system message" (the first two only when given).
    static CString ErrorText(const zyn::ServerError& error);
    // The system's text for a result code.
    static CString SystemMessage(std::int32_t code);
    // Where every message of these links goes: the first of the two
    // process-wide "Projector Errors" streams, which each new link replaces.
    static tostream& ErrorStream();

    static constexpr const char* kChannel = "Projector Errors";
    static constexpr const char* kSection = "Tarvesh";

private:
    struct Server;

    void LogFailure(const char* operation, const CString& text);
    // Runs `body` against the server objects: the no-server value without
    // them, the failure value (and a log line) when the server fails.
    template <class Result, class Body>
    Result Call(const char* operation, Result noServer, Result failure, Body body);
    void WriteRequest(Server& server, std::uint8_t addr, int subaddr, const std::uint8_t* data, int len);

    std::unique_ptr<Server> m_server;
};
