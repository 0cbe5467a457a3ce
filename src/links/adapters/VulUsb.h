#pragma once

#include "links/adapters/VulUsbApi.h"
#include "links/core/I2C.h"
#include "links/core/VendorLibrary.h"
#include "log/streams/tostream.h"

#include <string>

// The Vul USB link (type 9): register writes of one to four bytes and reads
// of exactly four, each one call of the vendor's register-access library.
// Everything else is refused with an error banner in "Projector Control". The
// library file is the "Library" setting of the "VulUsb" section (an absolute
// path or a name in the system library folders).
class VulUsb : public I2C
{
public:
    // The log stream of the factory is not used: the link writes to its own
    // channel.
    explicit VulUsb(tostream* log = nullptr);
    ~VulUsb() override;

    int Reset() override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    int SendRead(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len, std::uint8_t* buf,
                 int readLen) override;
    std::uint8_t TypeID() override { return 9; }
    CString GetDescription() override { return "Vul USB"; }
    void* QueryInterface(const char*) override { return nullptr; }

    // Loaded: the library and all three entry points are there.
    bool IsLoaded() const { return m_module.IsLoaded(); }

    // The text of a non-zero status word, ending in a line feed.
    static CString StatusText(std::uint16_t status);
    // The value a write of 1 to 4 bytes sends: the bytes little-endian.
    static std::uint32_t PackValue(const std::uint8_t* data, int len);
    // The library's log callback. Lines handed over on the GUI thread are
    // written at once; lines from any other thread go to the GUI thread
    // first, since the log channels belong to it.
    static void LogCallback(const char* text);

    static constexpr const char* kChannel = "Projector Control";
    static constexpr const char* kSection = "VulUsb";
    static constexpr const char* kDefaultLibrary = "libzynusbcy.so";

private:
    void Load();
    void Unload();
    int NotImplemented(const char* operation);
    void LengthError(const char* message, const char* detail, int count);
    void StatusLine(const char* call, std::uint32_t address, std::uint32_t value, std::uint16_t status);

    tostream m_log{kChannel};
    VendorLibrary m_module;
    VulRegisterWriteFn* m_registerWrite = nullptr;
    VulRegisterReadFn* m_registerRead = nullptr;
    VulSetLoggingCallbackFn* m_setLoggingCallback = nullptr;
};
