#pragma once

#include "links/adapters/I2CProLibrary.h"
#include "links/core/I2C.h"

#include <memory>

class tostream;

// The "USB-to-I2C Pro" adapter (type 8), reached only through its vendor
// library. Each operation is one library call whose 8-bit result code decides
// success. The library holds which adapter is selected, for every link of the
// process.
class I2CPro : public I2C
{
public:
    explicit I2CPro(tostream* log = nullptr);
    ~I2CPro() override;

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    std::uint8_t TypeID() override { return 8; }
    CString GetDescription() override;
    bool CanSetI2CSpeed() override { return true; }
    void SetI2CSpeed(int kHz) override;
    int GetI2CSpeed() override { return m_speed; }
    int GetDriverType() override { return 2; }
    int GetMaxMsgSize() override { return 500; }
    void SetIgnoreAck(int ignore) override;
    void* QueryInterface(const char*) override { return nullptr; }

    int SerialNumber() const { return m_serialNumber; }

    static CString StatusText(int code);
    static std::string FormatDllVersion(int version);
    static std::string FormatRevision(std::uint8_t revision);

protected:
    // For the Orvane twin: its own library instance and channel.
    I2CPro(tostream* log, I2CProLibrary::User user);
    I2CProLibrary& Library() const { return m_library; }
    // Error report "<message>" with the status text of code as its detail.
    void StatusReport(const char* message, int code);

    int m_speed = 100;
    int m_serialNumber = 0;
    int m_debug = 0;
    std::unique_ptr<tostream> m_traceLog;
    std::unique_ptr<tostream> m_errorLog;

private:
    void ReadSettings();
    bool FindAdapters(int& count);

    I2CProLibrary& m_library;
};
