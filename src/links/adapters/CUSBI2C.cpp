/*
 * Drives a DeVaSys USB-to-I2C adapter through a vendor library loaded at run time. Construction
 * reads the settings, makes the log streams and binds the entry points but opens no device:
 * OpenDevice or Reset does that, then picks the transfer limit and programs the bus speed. The
 * send and read methods fill the one m_transaction, hand it to WriteTransaction or ReadTransaction
 * and compare the returned byte count with the one they wanted. Since that buffer is shared, one
 * transfer must finish before the next is prepared. The GPIO methods go straight to the library.
 */
#include "links/adapters/CUSBI2C.h"

#include "links/core/LinkStreams.h"
#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace
{
constexpr const char* kDevasysSection = "Devasys";
constexpr const char* kDevasysChannel = "DeVaSys: USB-I2C/IO";
constexpr const char* kDevasysLibrary = "libusbi2cio.so";
constexpr int kDevasysSpeedProperty = 26;
constexpr int kLargeTransfer = 1088;
constexpr int kSmallTransfer = 64;
constexpr int kDebugBufferSize = 64;

// Bus speed in kHz for a divider byte. The byte counts up towards 256, so larger values are
// faster: 0x60 is 96, 256 - 96 is 160, and 48000 / 160 / 3 gives 100 kHz.
double DividerSpeed(std::uint8_t divider)
{
    return 48000.0 / (256 - divider) / 3;
}
} // namespace

CUSBI2C::CUSBI2C(tostream* log) : CUSBI2C(log, Variant{kDevasysChannel, true, ""}) {}

CUSBI2C::CUSBI2C(tostream* log, const Variant& variant) : m_variant(variant)
{
    // Has to come first: the debug setting it reads decides which trace stream is made on the next
    // line, and the binding further down reports to these streams.
    ReadSettings();
    m_traceLog = zyn::MakeTraceStream(m_debug != 0, log, m_variant.channel);
    m_errorLog = zyn::MakeLinkStream(log, m_variant.channel);

    *m_traceLog << LogUnderline << "Registry Settings" << LogPlain << "\n"
                << "Devasys\\Debug: " << (m_debug != 0 ? "true" : "false") << "\n"
                << "Devasys\\Speed: " << m_speed << "\n\n";

    BindDll();
    // A missing library does not fail the construction. The object stays usable, its transfers
    // return errors, and Reset tries the load again.
    if (!m_dll.IsLoaded())
    {
        const std::string file = VendorLibrary::FileAndSetting(kDevasysSection, "Library", kDevasysLibrary);
        LogErrorBanner report(*m_errorLog, "Cannot load DeVaSys USB-to-I2C library");
        *m_errorLog << "Cannot find or load file: " << file << "\n";
        zyn::AfxMessageBox(CString("ERROR: Could not load DeVaSys adapter library ") + file.c_str(),
                           zyn::MB_OK | zyn::MB_ICONERROR);
    }
}

CUSBI2C::~CUSBI2C()
{
    // The device is closed while the library is still loaded, because the close function lives in
    // it, and while the streams still exist, because CloseDevice traces its result.
    CloseDevice();
    m_dll.Unload();
    m_errorLog.reset();
    m_traceLog.reset();
}

void CUSBI2C::ReadSettings()
{
    const zyn::Profile& profile = zyn::GetProfile();
    m_debug = static_cast<int>(profile.GetProfileInt(kDevasysSection, "Debug", 0));
    m_speed = static_cast<int>(profile.GetProfileInt(kDevasysSection, "Speed", 100));
    // A variant without this setting keeps the member's initial value.
    if (m_variant.resetOnErrorSetting)
        m_resetOnError = static_cast<int>(profile.GetProfileInt(kDevasysSection, "ResetOnError", 0));
}

void CUSBI2C::BindDll()
{
    // Makes repeated calls cheap, as Reset calls this each time. It also means that a changed
    // library setting has no effect while a library is loaded.
    if (m_dll.IsLoaded())
        return;
    if (!m_dll.Load(VendorLibrary::ConfiguredFile(kDevasysSection, "Library", kDevasysLibrary)))
        return;
    // A missing entry point stays null: what needs it then behaves as after a
    // failed call.
    m_dll.Bind("DAPI_GetDllVersion", m_getDllVersion);
    m_dll.Bind("DAPI_GetDriverVersion", m_getDriverVersion);
    m_dll.Bind("DAPI_GetFirmwareVersion", m_getFirmwareVersion);
    m_dll.Bind("DAPI_OpenDeviceInstance", m_openDeviceInstance);
    m_dll.Bind("DAPI_CloseDeviceInstance", m_closeDeviceInstance);
    m_dll.Bind("DAPI_ReadI2c", m_readI2c);
    m_dll.Bind("DAPI_WriteI2c", m_writeI2c);
    m_dll.Bind("DAPI_SetProperty", m_setProperty);
    m_dll.Bind("DAPI_GetProperty", m_getProperty);
    m_dll.Bind("DAPI_DetectDevice", m_detectDevice);
    m_dll.Bind("DAPI_GetDeviceCount", m_getDeviceCount);
    m_dll.Bind("DAPI_GetDeviceInfo", m_getDeviceInfo);
    m_dll.Bind("DAPI_OpenDeviceBySerialId", m_openDeviceBySerialId);
    m_dll.Bind("DAPI_GetSerialId", m_getSerialId);
    m_dll.Bind("DAPI_GetLastFirmwareError", m_getLastFirmwareError);
    m_dll.Bind("DAPI_ReadDebugBuffer", m_readDebugBuffer);
    m_dll.Bind("DAPI_ConfigIoPorts", m_configIoPorts);
    m_dll.Bind("DAPI_GetIoConfig", m_getIoConfig);
    m_dll.Bind("DAPI_ReadIoPorts", m_readIoPorts);
    m_dll.Bind("DAPI_WriteIoPorts", m_writeIoPorts);
    // Read once per load. A version that stays 0 is shown as "unknown" and fails the minimum
    // checks, which leads to small transfers and a fixed speed.
    if (m_getDllVersion != nullptr)
        m_dllVersion = m_getDllVersion();
    if (m_getDriverVersion != nullptr)
        m_driverVersion = m_getDriverVersion();
}

// Takes the first adapter that answers and returns 1, or reports the failure and returns 0. The
// handle in m_device is overwritten, so an open device has to be closed first, as Reset does.
int CUSBI2C::OpenDevice()
{
    if (m_dll.IsLoaded() && m_openDeviceInstance != nullptr)
    {
        // Instance numbers are tried from 0 to 127, and the first handle other than kDapiNoDevice
        // ends the search.
        for (int instance = 0; instance < 128; ++instance)
        {
            m_device = m_openDeviceInstance("UsbI2cIo", instance);
            *m_traceLog << "UsbI2cIo::OpenDeviceInstance, result: "
                        << format("%p", reinterpret_cast<void*>(m_device)) << "\n";
            if (m_device != kDapiNoDevice)
                break;
        }
    }
    if (IsDeviceOpen() && m_getFirmwareVersion != nullptr)
    {
        // A failed query must not leave a half-written or older version behind, since the limits
        // below are derived from it.
        if (m_getFirmwareVersion(m_device, &m_firmwareVersion) == 0)
            m_firmwareVersion = 0;
    }

    *m_traceLog << LogUnderline << "DeVaSys I2C Adapter" << LogPlain << "\n"
                << "Interface DLL Path:    " << m_dll.ModulePath() << "\n"
                << "Interface DLL Version: " << FormatVersion(m_dllVersion) << "\n"
                << "USB Driver Version:    " << FormatVersion(m_driverVersion) << "\n"
                << "Firmware Version:      " << FormatVersion(m_firmwareVersion) << "\n";

    if (IsDeviceOpen())
    {
        // Both steps need the firmware version read above, and setting the speed also needs the
        // open handle.
        ComputeMaxTransfer();
        SetI2CSpeed(m_speed);
        return 1;
    }
    LogErrorBanner report(*m_errorLog, "Cannot find DeVaSys USB-to-I2C adapter to open");
    zyn::AfxMessageBox("ERROR: Could not find a DeVaSys device to open.", zyn::MB_OK | zyn::MB_ICONERROR);
    return 0;
}

int CUSBI2C::CloseDevice()
{
    if (!IsDeviceOpen())
        return 0;
    // The handle is given up whatever the library answers, so a failed close still leaves the
    // object in the closed state. Closing with no device open returns 0.
    const int result = m_closeDeviceInstance != nullptr ? m_closeDeviceInstance(m_device) : 0;
    *m_traceLog << "UsbI2cIo::CloseDeviceInstance, result: " << (result != 0 ? "true" : "false") << "\n";
    m_device = kDapiNoDevice;
    return result;
}

// Closes, loads the library if it is not loaded yet, and opens again. The result tells whether a
// device is open afterwards, 1 or 0. WriteTransaction and ReadTransaction call it after an error
// if the reset setting is on.
int CUSBI2C::Reset()
{
    CloseDevice();
    BindDll();
    if (m_dll.IsLoaded())
        OpenDevice();
    return IsDeviceOpen() ? 1 : 0;
}

std::string CUSBI2C::FormatVersion(std::uint16_t version)
{
    if (version == 0)
        return "unknown";
    // The high byte is the major number and the low byte the minor, printed in decimal with two
    // digits: 0x0304 becomes "3.04" and 0x0310 becomes "3.16".
    return format("%d.%02d", version >> 8, version & 0xFF);
}

void CUSBI2C::ComputeMaxTransfer()
{
    // The library, firmware and driver must all be recent enough; one old or unknown version is
    // enough to fall back to 64 bytes.
    m_maxTransfer = (m_dllVersion >= 0x0304 && m_firmwareVersion >= 0x0306 && m_driverVersion >= 0x0300)
                        ? kLargeTransfer
                        : kSmallTransfer;
    *m_traceLog << "Maximum I2C message:   " << m_maxTransfer << " bytes.\n";
}

// Needs newer firmware than the large transfers do: firmware 0x0400 can allow 1088-byte messages
// and still leave the speed fixed.
bool CUSBI2C::CanSetI2CSpeed()
{
    return m_dllVersion >= 0x0304 && m_firmwareVersion >= 0x0500 && m_driverVersion >= 0x0300;
}

// Finds the divider byte for a speed in kHz. It returns false and leaves divider untouched if the
// speed cannot be expressed, so the caller's preset value survives.
bool CUSBI2C::DividerFor(int kHz, std::uint8_t& divider)
{
    switch (kHz)
    {
    case 90:
        divider = 0x4E;
        return true;
    case 100:
        divider = 0x60;
        return true;
    case 400:
        divider = 0xD8;
        return true;
    default:
        break;
    }
    if (kHz <= 0)
        return false;
    // The inverse of DividerSpeed, rounded to the nearest step. For 200 kHz, 48000 / 200 / 3 is
    // 80, and -80 in eight bits is 0xB0.
    const int d = static_cast<int>(48000.0 / kHz / 3 + 0.5);
    // The count must fit the byte's range of 1 to 256. 63 kHz gives 254 and passes, 62 kHz gives
    // 258 and is refused.
    if (d < 1 || d > 256)
        return false;
    divider = static_cast<std::uint8_t>(-d & 0xFF);
    return true;
}

// Calls m_getProperty without a null test, so the caller must have checked it and must have an
// open device.
void CUSBI2C::TraceCurrentSpeed(const char* label)
{
    std::uint8_t current = 0;
    m_getProperty(m_device, &current, kDevasysSpeedProperty);
    *m_traceLog << label << DividerSpeed(current) << " KHz (0x" << std::hex << static_cast<int>(current)
                << std::dec << ")\n";
}

void CUSBI2C::SetI2CSpeed(int kHz)
{
    // The argument is only traced: the speed programmed is the "Speed"
    // setting, which the communications page edits.
    if (!IsDeviceOpen())
        return;
    // The versions are tested first, so older adapters are never sent the speed property.
    if (!CanSetI2CSpeed() || m_setProperty == nullptr)
    {
        *m_traceLog << "Device cannot change speeds: speed unchanged\n\n";
        return;
    }
    *m_traceLog << "Desired I2C speed:     " << kHz << " KHz\n";
    std::uint8_t divider = 0x4E;
    if (!DividerFor(m_speed, divider))
    {
        LogErrorBanner report(*m_errorLog, "SetI2CSpeed: unsupported speed value");
        *m_errorLog << "Only 90, 100 or 400 KHz is supported, but desired speed was set to " << m_speed
                    << "\n"
                    << "Using 90 KHz instead\n";
        divider = 0x4E;
    }
    if (m_getProperty != nullptr)
        TraceCurrentSpeed("Debug: current I2C channel speed is: ");
    m_setProperty(m_device, kDevasysSpeedProperty, divider);
    // Read back from the device, so the trace shows what took effect and not what was asked for.
    if (m_getProperty != nullptr)
        TraceCurrentSpeed("Debug: new I2C channel speed is: ");
    *m_traceLog << "Current I2C speed:     " << GetI2CSpeed() << " KHz\n\n";
}

// Returns 90 for adapters whose speed cannot be set, the rounded device value if it can be read,
// and the configured speed otherwise. Rounding matters: divider 0x4E works out at about 89.9 kHz
// and is returned as 90.
int CUSBI2C::GetI2CSpeed()
{
    if (!CanSetI2CSpeed())
        return 90;
    if (IsDeviceOpen() && m_getProperty != nullptr)
    {
        std::uint8_t current = 0;
        m_getProperty(m_device, &current, kDevasysSpeedProperty);
        return static_cast<int>(DividerSpeed(current) + 0.5);
    }
    return m_speed;
}

// Collects the library's debug text and last firmware error for an error report. It needs the open
// handle, so it has to run before a Reset; without a device the text is empty.
std::string CUSBI2C::FirmwareDiagnostics()
{
    std::string text;
    if (!IsDeviceOpen())
        return text;
    if (m_readDebugBuffer != nullptr)
    {
        char buffer[kDebugBufferSize] = {};
        const int n = m_readDebugBuffer(buffer, m_device, kDebugBufferSize);
        // The library's count is not trusted beyond the buffer it filled.
        if (n > 0)
            text.assign(buffer, static_cast<std::size_t>(std::min(n, kDebugBufferSize)));
    }
    int code = 0;
    if (m_getLastFirmwareError != nullptr && m_getLastFirmwareError(m_device, &code) != 0)
    {
        if (!text.empty())
            text += "\n";
        // The cast through unsigned keeps a negative code at 32 bits in the hex form: -1 prints as
        // 0xffffffff, with the signed value beside it.
        text += format("Last firmware error: %#lx (%d)",
                       static_cast<unsigned long>(static_cast<unsigned>(code)), code);
    }
    return text;
}

// Sends m_transaction as prepared and returns the library's byte count, or a negative value on
// failure. A short count is not logged here and does not trigger a reset; callers must compare it
// with the count they asked for.
int CUSBI2C::WriteTransaction()
{
    if (!IsDeviceOpen())
        return -1;
    const int count = m_transaction.count;
    if (m_debug != 0)
        *m_traceLog << m_variant.transferTrace << "Write " << count << " bytes:"
                    << "\n"
                    << HexDump(m_transaction.data, count);
    const int result = m_writeI2c != nullptr ? m_writeI2c(m_device, &m_transaction) : -1;
    if (result >= 0)
        return result;
    LogErrorBanner report(*m_errorLog, "DeVaSys UsbI2cIo::WriteI2c failed");
    *m_errorLog << FirmwareDiagnostics() << "\n"
                << "Write " << count << " bytes:\n"
                << HexDump(m_transaction.data, count);
    // The reset readies the adapter for later transfers. The failed one is not repeated, and its
    // error is still returned.
    if (m_resetOnError != 0)
        Reset();
    return result;
}

// Reads into m_transaction.data and returns the number of bytes, or a negative value on failure.
// The caller must have set address and count through PrepareTransaction.
int CUSBI2C::ReadTransaction()
{
    if (!IsDeviceOpen())
        return -1;
    const int result = m_readI2c != nullptr ? m_readI2c(m_device, &m_transaction) : -1;
    if (result < 0)
    {
        LogErrorBanner report(*m_errorLog, "DeVaSys UsbI2cIo::ReadI2c failed");
        *m_errorLog << FirmwareDiagnostics() << "\n"
                    << "Read " << result << " bytes\n";
        if (m_resetOnError != 0)
            Reset();
        return result;
    }
    if (m_debug != 0)
    {
        // The dump is held to the size of the data array, even if the library reports a larger
        // count.
        const std::size_t shown =
            std::min<std::size_t>(static_cast<std::size_t>(result), sizeof m_transaction.data);
        *m_traceLog << m_variant.transferTrace << "Read " << result << " bytes:"
                    << "\n"
                    << HexDump(m_transaction.data, shown);
    }
    return result;
}

// Fills in the header fields and leaves the data bytes alone, so callers may store the sub-address
// before or after this call.
void CUSBI2C::PrepareTransaction(std::uint8_t addr, int count)
{
    m_transaction.type = 0;
    m_transaction.address = addr;
    m_transaction.reserved = 0;
    m_transaction.count = static_cast<std::uint16_t>(count);
}

void CUSBI2C::LengthError(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len)
{
    // The text names the current limit, which depends on the versions found when the device was
    // opened.
    const std::string text =
        format("SORRY! DeVaSys transfers currently limited to %d bytes per I2C transaction.", m_maxTransfer);
    LogErrorBanner report(*m_errorLog, "DeVaSys write length error");
    *m_errorLog << text << "\n"
                << format("Addr: %02x, SubAddr: %#x, Bytes: %d\n", addr, subaddr, len)
                << HexDump(data, static_cast<std::size_t>(std::max(len, 0)));
    zyn::AfxMessageBox(text.c_str(), zyn::MB_OK);
}

void CUSBI2C::SubaddressError(std::uint8_t addr, int subaddr, const std::uint8_t* data, int len)
{
    LogErrorBanner report(*m_errorLog, "Sub-address invalid");
    *m_errorLog << "Only one or two byte sub-addresses are valid.\n"
                << format("Addr: %02x, SubAddr: %#x, Bytes: %d\n", addr, subaddr, len)
                << HexDump(data, static_cast<std::size_t>(std::max(len, 0)));
    zyn::AfxMessageBox("Error: subaddress outside valid range", zyn::MB_OK);
}

void CUSBI2C::SubaddressError(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    LogErrorBanner report(*m_errorLog, "Sub-address invalid");
    *m_errorLog << "Only one or two byte sub-addresses are valid.\n"
                << format("Addr: %02x, SubAddr: %#x, Byte: %02x\n", addr, subaddr, value);
    zyn::AfxMessageBox("Error: subaddress outside valid range", zyn::MB_OK);
}

int CUSBI2C::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    const std::uint8_t* data = image + subaddr;
    // Equality is refused as well, because the sub-address takes one byte of the message: with a
    // limit of 64, at most 63 data bytes go out.
    if (len >= m_maxTransfer || len < 0)
    {
        LengthError(addr, subaddr, data, len);
        return 1;
    }
    PrepareTransaction(addr, len + 1);
    m_transaction.data[0] = static_cast<std::uint8_t>(subaddr & 0xFF);
    if (len > 0)
        std::memcpy(m_transaction.data + 1, data, static_cast<std::size_t>(len));
    // The count includes the sub-address byte. Sending 4 bytes from sub-address 0x12 writes 0x12
    // and image[0x12] to image[0x15], and 5 must come back.
    return WriteTransaction() == len + 1 ? 0 : 1;
}

int CUSBI2C::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    if (len >= m_maxTransfer || len < 0)
    {
        LengthError(addr, subaddr, data, len);
        return 1;
    }
    if (subaddr > 0xFFFF || subaddr < 0)
    {
        SubaddressError(addr, subaddr, data, len);
        return 1;
    }
    int header = 0;
    // The value alone chooses the header size. 0x1234 is sent as 0x12, 0x34 with the high byte
    // first, while 0x40 is sent as a single byte, even to a device that expects two.
    if (subaddr >= 256)
    {
        m_transaction.data[header++] = static_cast<std::uint8_t>(subaddr >> 8);
        m_transaction.data[header++] = static_cast<std::uint8_t>(subaddr & 0xFF);
    }
    else
    {
        m_transaction.data[header++] = static_cast<std::uint8_t>(subaddr);
    }
    PrepareTransaction(addr, len + header);
    if (len > 0)
        std::memcpy(m_transaction.data + header, data, static_cast<std::size_t>(len));
    return WriteTransaction() == len + header ? 0 : 1;
}

int CUSBI2C::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    // Downloads need no special handling on this adapter, so the same limits and results apply as
    // for SendData.
    return SendData(data, addr, subaddr, len);
}

int CUSBI2C::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    if (subaddr > 0xFFFF || subaddr < 0)
    {
        SubaddressError(addr, subaddr, value);
        return 1;
    }
    int count = 0;
    // The same choice of one or two address bytes as in SendData. Sub-address 0x0123 gives the
    // bytes 0x01, 0x23 and the value, a count of 3.
    if (subaddr >= 256)
        m_transaction.data[count++] = static_cast<std::uint8_t>(subaddr >> 8);
    m_transaction.data[count++] = static_cast<std::uint8_t>(subaddr & 0xFF);
    m_transaction.data[count++] = value;
    PrepareTransaction(addr, count);
    return WriteTransaction() == count ? 0 : 1;
}

int CUSBI2C::ReadByte(std::uint8_t addr)
{
    PrepareTransaction(addr, 1);
    // A failed read also returns 0, so the caller cannot tell it from a byte that is 0.
    return ReadTransaction() == 1 ? m_transaction.data[0] : 0;
}

// Splits a long read into separate I2C transactions of at most m_maxTransfer bytes: 100 bytes with
// a limit of 64 are read as 64 and 36. A failure or short count ends it with 1, leaving the
// earlier chunks in buf. A length of 0 or less returns 0 without touching the device.
int CUSBI2C::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    int done = 0;
    while (done < len)
    {
        const int chunk = std::min(m_maxTransfer, len - done);
        PrepareTransaction(addr, chunk);
        if (ReadTransaction() != chunk)
            return 1;
        std::memcpy(buf + done, m_transaction.data, static_cast<std::size_t>(chunk));
        done += chunk;
    }
    return 0;
}

CString CUSBI2C::GetDescription()
{
    return CString(kDevasysChannel);
}

void* CUSBI2C::QueryInterface(const char* name)
{
    // The cast is needed because the result travels as void*: it selects the GPIO_Interface part
    // of the object, and the caller must cast back to exactly that type. Case is ignored in the
    // name, and an unknown or null name gives null.
    if (name != nullptr && strcasecmp(name, "GPIO") == 0)
        return static_cast<GPIO_Interface*>(this);
    return nullptr;
}

// Like the other GPIO calls, returns 0 without a device or entry point, and otherwise the
// library's own result.
int CUSBI2C::ConfigGpio(int configuration)
{
    if (!IsDeviceOpen() || m_configIoPorts == nullptr)
        return 0;
    return m_configIoPorts(m_device, configuration);
}

int CUSBI2C::GetGpioConfig(int* configuration)
{
    // On this early return the caller's variable is not written, so its content is meaningful only
    // after a successful call.
    if (!IsDeviceOpen() || m_getIoConfig == nullptr)
        return 0;
    return m_getIoConfig(m_device, configuration);
}

int CUSBI2C::ReadGpio(int* levels)
{
    if (!IsDeviceOpen() || m_readIoPorts == nullptr)
        return 0;
    return m_readIoPorts(m_device, levels);
}

int CUSBI2C::WriteGpio(int levels, int mask)
{
    if (!IsDeviceOpen() || m_writeIoPorts == nullptr)
        return 0;
    return m_writeIoPorts(m_device, levels, mask);
}
