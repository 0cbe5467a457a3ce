#include "flash/FlashProgrammer.h"

#include "links/I2C.h"
#include "links/ManualResetEvent.h"
#include "links/USBNative.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/Profile.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <vector>

namespace
{
constexpr const char* kStartWarning =
    "Warning: If you continue, the contents of flash memory will be replaced by the contents\n"
    "of the flash image file.  Also, the download will take several minutes and cannot be interrupted.\n\n"
    "Do you want to continue?";

CString MinutesSeconds(double seconds, const char* suffix)
{
    int minutes = 0;
    int rest = 0;
    DownloadTimer::Split(seconds, minutes, rest);
    return CString::Formatted("%02d:%02d %s", minutes, rest, suffix);
}

// Sets the link's flag to a value for the life of the object and back to 1
// afterwards, also when the step in between fails.
class FlagScope
{
public:
    FlagScope(I2C& link, int value) : m_link(link) { m_link.SetFlag(value); }
    ~FlagScope() { m_link.SetFlag(1); }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    I2C& m_link;
};
} // namespace

FlashProgrammer::FlashProgrammer(I2C& link, FlashProgressSink& sink, zyn::Profile& settings)
    : m_link(link), m_sink(sink), m_settings(settings)
{
}

int FlashProgrammer::Setting(const char* key, int defaultValue)
{
    return static_cast<int>(m_settings.GetProfileInt(kSection, key, defaultValue));
}

void FlashProgrammer::TimedWait(std::uint32_t ms)
{
    if (ms == 0)
        return;
    const std::uint32_t start = zyn::GetTickCount();
    for (;;)
    {
        m_sink.Pump();
        const std::uint32_t elapsed = zyn::GetTickCount() - start;
        if (elapsed >= ms)
            break;
        zyn::Sleep(std::min<std::uint32_t>(50, ms - elapsed));
    }
}

void FlashProgrammer::ReportError(const CString& text)
{
    zyn::AfxMessageBox(text.GetString(), zyn::MB_OK);
    Log(text);
}

bool FlashProgrammer::AskOkCancel(const CString& question)
{
    Log(question);
    const bool cancelled = zyn::AfxMessageBox(question.GetString(), zyn::MB_OKCANCEL) != zyn::IDOK;
    Log(cancelled ? "User cancelled." : "User Confirmed.");
    return cancelled;
}

int FlashProgrammer::WriteByte(int reg, std::uint8_t value)
{
    return m_link.SendByteToAddr(kWriteAddress, reg, value);
}

int FlashProgrammer::WriteValue(int reg, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return m_link.SendData(bytes, kWriteAddress, reg, value < 0x1000000 ? 3 : 4);
}

int FlashProgrammer::ReadStatusByte()
{
    return m_link.ReadByte(kReadAddress);
}

int FlashProgrammer::ReadMode(std::uint8_t& mode)
{
    std::uint8_t buffer[2] = {0, 0};
    const int result = m_link.ReadStr(kReadAddress, buffer, 2);
    mode = buffer[0];
    return result;
}

void FlashProgrammer::ReadStatusBlock(std::uint8_t (&block)[11])
{
    std::fill(std::begin(block), std::end(block), std::uint8_t{0});
    if (m_link.ReadStr(kReadAddress, block, 11) != 0)
    {
        std::fill(std::begin(block), std::end(block), std::uint8_t{0});
        m_link.Reset();
        TimedWait(500);
    }
}

int FlashProgrammer::ReadRegister32(int reg, std::uint32_t& value)
{
    const auto selector = static_cast<std::uint8_t>(reg);
    std::uint8_t reply[10] = {};
    if (m_link.SendRead(kWriteAddress, kRegSelect, &selector, 1, reply, 10) != 0)
        return 1;
    value = static_cast<std::uint32_t>(reply[6]) | static_cast<std::uint32_t>(reply[7]) << 8
            | static_cast<std::uint32_t>(reply[8]) << 16 | static_cast<std::uint32_t>(reply[9]) << 24;
    return 0;
}

int FlashProgrammer::ReadRegister64(int reg, std::uint64_t& value)
{
    const auto selector = static_cast<std::uint8_t>(reg);
    std::uint8_t reply[16] = {};
    if (m_link.SendRead(kWriteAddress, kRegSelect, &selector, 1, reply, 16) != 0)
        return 1;
    const auto word = [&](int at) {
        return static_cast<std::uint64_t>(reply[at]) | static_cast<std::uint64_t>(reply[at + 1]) << 8
               | static_cast<std::uint64_t>(reply[at + 2]) << 16 | static_cast<std::uint64_t>(reply[at + 3]) << 24;
    };
    value = word(6) | word(12) << 32;
    return 0;
}

int FlashProgrammer::WaitWhileBusy()
{
    // The poll ends when the bit clears, when a read fails, or at the time
    // limit: a device that never clears it must not hang the loader.
    const std::uint32_t limitMs = static_cast<std::uint32_t>(std::max(1, Setting("BusyTimeout", kDefaultBusyTimeout))) * 1000u;
    const std::uint32_t start = zyn::GetTickCount();
    int status = ReadStatusByte();
    while (status != 0 && (status & 0x08))
    {
        if (static_cast<std::uint32_t>(zyn::GetTickCount() - start) >= limitMs)
        {
            Log(CString::Formatted("Error: the device stayed busy for more than %u seconds.", limitMs / 1000),
                FlashProgressSink::LogStyle::Warning);
            return 1;
        }
        TimedWait(200);
        status = ReadStatusByte();
    }
    if (status == 0)
    {
        if (m_link.TypeID() == 5)
            Log("Note: timed-out waiting for sector-erase or checksum, is read timeout setting too small?",
                FlashProgressSink::LogStyle::Warning);
        return 1;
    }
    return 0;
}

int FlashProgrammer::Unlock()
{
    TimedWait(250);
    if (WriteByte(kRegUnlock, static_cast<std::uint8_t>(Setting("UnlockValue1", kDefaultUnlock1))) != 0)
    {
        Log("CAL_UNLOCK_1 Failed!");
        return 1;
    }
    TimedWait(250);
    if (WriteByte(kRegUnlock, static_cast<std::uint8_t>(Setting("UnlockValue2", kDefaultUnlock2))) != 0)
    {
        Log("CAL_UNLOCK_2 Failed!");
        return 1;
    }
    return 0;
}

int FlashProgrammer::EnterPMDelay()
{
    if (m_settings.HasKey(kSection, "EnterPMDelay"))
        return Setting("EnterPMDelay", 3500);
    switch (m_link.TypeID())
    {
    case 4:
        return 5000;
    case 5:
    case 10:
        return 10000;
    default:
        return 3500;
    }
}

int FlashProgrammer::EnterProgrammingMode()
{
    Status("Enter Programming Mode...");
    std::uint8_t mode = 0;
    if (ReadMode(mode) != 0)
    {
        m_link.Reset();
        TimedWait(500);
    }
    TimedWait(50);
    if (ReadMode(mode) != 0)
    {
        m_link.Reset();
        return 1;
    }
    if (mode & 0x80)
        return 0;
    if (Unlock() != 0)
        return 1;
    TimedWait(500);
    // The device drops off the bus while it reboots into programming mode;
    // old attach and detach signals must not be taken for that.
    if (auto* usb = dynamic_cast<USBNative*>(&m_link))
    {
        if (ManualResetEvent* attach = usb->GetAttachEvent())
            attach->Reset();
        if (ManualResetEvent* detach = usb->GetDetachEvent())
            detach->Reset();
    }
    if (WriteByte(kRegMode, m_options.serialFlash ? 0x81 : 0x01) != 0)
    {
        m_link.Reset();
        return 1;
    }
    const int delay = EnterPMDelay();
    Log(CString::Formatted("Waiting to enter programming mode: %d(ms)", delay));
    Log("(see Edit > Preferences > Flash Loader to adjust delay)");

    Status("Waiting for projector to enter programming mode...");
    m_sink.SetProgressRange(0, delay);
    m_sink.SetProgressPos(0);
    std::int64_t remaining = delay;
    while (remaining > 0)
    {
        Second(CString::Formatted("%d Seconds Remaining", static_cast<int>(remaining / 1000)));
        m_sink.SetProgressPos(static_cast<int>(delay - remaining));
        const std::uint32_t before = zyn::GetTickCount();
        TimedWait(250);
        remaining -= static_cast<std::uint32_t>(zyn::GetTickCount() - before);
    }
    m_sink.SetProgressPos(delay);
    Second("");

    m_link.Reset();
    m_sink.SetInterfaceText(m_link.GetDescription());
    if (ReadMode(mode) != 0)
    {
        m_link.Reset();
        return 1;
    }
    return (mode & 0x80) ? 0 : 1;
}

bool FlashProgrammer::SpeedNegotiable()
{
    if (m_link.GetDriverType() != 2 || !m_link.CanSetI2CSpeed())
        return false;
    // Reading the speed writes it back, so the preference page finds it.
    const int speed = Setting("I2CDeviceSpeed", 100);
    m_settings.WriteProfileInt(kSection, "I2CDeviceSpeed", speed);
    return speed == 400;
}

std::uint8_t FlashProgrammer::FeatureByte(std::uint8_t supported) const
{
    std::uint8_t features = 0;
    if (m_link.GetDriverType() == 1 && (supported & kFeatureSkipWriteResponse))
        features |= kFeatureSkipWriteResponse;
    if (m_table.GetVersion() >= 2 && (supported & kFeatureLongIds))
        features |= kFeatureLongIds;
    if (m_options.serialFlash)
        features |= kFeatureSerial;
    return features;
}

int FlashProgrammer::ConfigureFeatures()
{
    Status("Configuring Device features...");
    const bool negotiate = SpeedNegotiable();
    if (negotiate)
    {
        Log("Setting I2C speed to 400KHz on device.");
        const std::uint8_t speed[2] = {0x90, 0x01};
        if (m_link.SendData(speed, kWriteAddress, kRegSpeed, 2) != 0)
            return 1;
    }
    std::uint8_t block[11];
    ReadStatusBlock(block);
    if (negotiate)
    {
        const int deviceSpeed = block[4] | block[5] << 8;
        if (deviceSpeed == 400)
        {
            m_link.SetI2CSpeed(400);
            Log("Setting I2C speed to 400KHz on PC. (supported on device)");
        }
        else
            Log("Device does not support I2C speed of 400KHz. (leaving PC device driver speed at 100KHz)");
    }
    const std::uint8_t features = FeatureByte(block[10]);
    const bool kind1 = m_link.GetDriverType() == 1;
    if (kind1)
        Log((features & kFeatureSkipWriteResponse)
                ? "Setting Skip Software Write Response on device."
                : "Not Setting Skip Software Write Response on device. (not supported on device)");
    if (features & kFeatureLongIds)
        Log("Setting Long ID on device.");
    else if (m_table.GetVersion() < 2)
        Log("Not Setting Long ID on device. (not supported in FlashDeviceParameters.txt file)");
    else
        Log("Not Setting Long ID on device. (not supported on device)");
    if (WriteByte(kRegFeatures, features) != 0)
        return 1;
    if (kind1)
    {
        const bool skip = features & kFeatureSkipWriteResponse;
        m_link.SetWriteResponseInDriver(!skip);
        Log(skip ? "Setting Skip Software Write Response on PC."
                 : "Not Setting Skip Software Write Response on PC. (not supported on device)");
    }
    m_longIdMode = features & kFeatureLongIds;
    Log(m_longIdMode ? "Setting Long ID on PC." : "Not Setting Long ID on PC.");
    return 0;
}

int FlashProgrammer::ReadFlashId()
{
    Status("Reading Flash Mfg & Device ID...");
    m_device.reset();
    if (m_longIdMode)
    {
        std::uint64_t manufacturer = 0;
        std::uint64_t device = 0;
        if (ReadRegister64(kReadManufacturerId, manufacturer) != 0 || ReadRegister64(kReadDeviceId, device) != 0)
            return 1;
        const auto text = [](const char* format, std::uint64_t v) {
            return CString::Formatted(format, static_cast<unsigned long long>(v));
        };
        Log("Device Long Flash Manufacturer ID = " + text("%#016llx", manufacturer) + ", Device ID = "
            + text("%#016llx", device));
        if (const FlashDeviceRecord* found = m_table.FindLong(manufacturer, device))
        {
            Log("Found Support for Flash Manufacturer ID = " + text("%#016llx", manufacturer) + ", Device ID = "
                + text("%#016llx", device));
            m_sink.SetIdTexts(text("%#llx", manufacturer), text("%#llx", device));
            m_device = *found;
            return 0;
        }
        // No part with these long ids: go back to 32-bit ids on the device.
        std::uint8_t block[11];
        ReadStatusBlock(block);
        if (WriteByte(kRegFeatures, static_cast<std::uint8_t>(FeatureByte(block[10]) & ~kFeatureLongIds)) != 0)
            return 1;
    }
    std::uint32_t manufacturer = 0;
    std::uint32_t device = 0;
    if (ReadRegister32(kReadManufacturerId, manufacturer) != 0 || ReadRegister32(kReadDeviceId, device) != 0)
        return 1;
    Log(CString::Formatted("Flash Manufacturer ID = 0x%x, Device ID = 0x%x", manufacturer, device));
    if (const FlashDeviceRecord* found = m_table.Find(manufacturer, device))
    {
        m_sink.SetIdTexts(CString::Formatted("%#x", manufacturer), CString::Formatted("%#x", device));
        m_device = *found;
        return 0;
    }
    const std::uint32_t low16Manufacturer = manufacturer & 0xFFFF;
    const std::uint32_t low16Device = device & 0xFFFF;
    if (const FlashDeviceRecord* found = m_table.Find(low16Manufacturer, low16Device))
    {
        Log(CString::Formatted("Found: Flash Manufacturer ID = %#x, Device ID = %#x", low16Manufacturer, low16Device));
        m_sink.SetIdTexts(CString::Formatted("%#x", low16Manufacturer), CString::Formatted("%#x", low16Device));
        m_device = *found;
        return 0;
    }
    ReportError(CString::Formatted("Error: Unsupported flash device, MFG= 0x%x, DEV= 0x%x\nNo parameters in file: %s",
                                   manufacturer, device, m_table.GetSourceName().GetString()));
    return 1;
}

int FlashProgrammer::EraseSector(std::uint32_t start)
{
    Status(CString::Formatted("Erasing Sector 0x%X", start));
    if (WriteValue(kRegStart, start) != 0 || WriteByte(kRegErase, 1) != 0 || WaitWhileBusy() != 0)
        return 1;
    return 0;
}

int FlashProgrammer::EraseSectorSpan(std::size_t first, std::size_t last)
{
    if (!m_device || last >= m_device->sectorStarts.size() || first > last)
        return 1;
    m_sink.SetProgressRange(0, static_cast<int>(last + 1));
    m_sink.SetProgressPos(0);
    if (WriteByte(kRegAlgorithm, static_cast<std::uint8_t>(m_device->algorithm)) != 0)
        return 1;
    for (std::size_t i = first; i <= last; ++i)
    {
        if (EraseSector(m_device->sectorStarts[i]) != 0)
        {
            Status("Error erasing a flash sector.");
            Second("");
            return 1;
        }
        m_sink.SetProgressPos(static_cast<int>(i + 1));
        m_sink.Pump();
    }
    return 0;
}

int FlashProgrammer::RequestChecksum(std::uint32_t start, std::uint32_t length, std::uint32_t& sum)
{
    (void)Unlock(); // the device ignores a checksum request without it; the request itself tells
    if (WriteValue(kRegStart, start) != 0 || WriteValue(kRegSize, length) != 0)
        return 1;
    if (WriteByte(kRegChecksum, 1) != 0 || WaitWhileBusy() != 0)
    {
        ReportError("Error: Checksum read failed.  Status = 0 received while waiting for busy bit to clear.");
        return 1;
    }
    if (ReadRegister32(kReadChecksum, sum) != 0)
    {
        ReportError("Error: Checksum read failed.  Error in request for Return Checksum.");
        return 1;
    }
    return 0;
}

int FlashProgrammer::VerifyChecksum()
{
    (void)Unlock();
    if (WriteValue(kRegStart, m_regionStart) != 0)
    {
        ReportError("Error: Failed sending start address.");
        Status("Download incomplete.");
        return 4;
    }
    if (WriteValue(kRegSize, m_regionLength) != 0)
    {
        ReportError("Error: Failed sending data size.");
        Status("Download incomplete.");
        return 4;
    }
    if (WriteByte(kRegChecksum, 1) != 0 || WaitWhileBusy() != 0)
    {
        ReportError("Error: Checksum verification failed.  Status = 0 received while waiting for busy bit to clear.");
        return 1;
    }
    if (ReadRegister32(kReadChecksum, m_returnedChecksum) != 0)
    {
        ReportError("Error: Checksum verification failed.  Error in request for Return Checksum.");
        return 1;
    }
    m_sink.SetReturnedChecksum(CString::Formatted("0x%.8X", m_returnedChecksum));
    if (m_returnedChecksum != m_expectedChecksum)
    {
        ReportError("Error: Checksum verification failed.  Expected doesn't match Returned Checksum.");
        return 1;
    }
    return 0;
}

int FlashProgrammer::BlockSizeFor(int typeId, int maxMsgSize)
{
    switch (typeId)
    {
    case 3:
        return maxMsgSize > 256 ? 256 : 48;
    case 5:
        return 56; // with its 8 bytes of framing, one 64-byte bulk packet
    case 8:
        return 256;
    case 10:
    case 12:
        return 506; // with 6 bytes of framing, eight 64-byte reports
    case 14:
        return maxMsgSize > 256 ? 250 : maxMsgSize - 6;
    case 15:
        return maxMsgSize - 5;
    default:
        return 512;
    }
}

int FlashProgrammer::BlockSize()
{
    return BlockSizeFor(m_link.TypeID(), m_link.GetMaxMsgSize());
}

int FlashProgrammer::DownloadFull(std::ifstream& file, int blockSize)
{
    const auto fail = [&] {
        m_sink.EnableControls(true);
        m_exitCode = kExitFailure;
        return 1;
    };
    if (blockSize <= 0)
        return fail();
    file.clear();
    file.seekg(m_regionStart);
    Status("Erasing Flash...");
    if (EraseSectorSpan(m_firstSector, m_lastSector) != 0)
    {
        ReportError("Error: Erasing flash failed.");
        Status("Erase Failed");
        return fail();
    }
    m_sink.SetProgressRange(0, static_cast<int>(m_regionLength));
    m_sink.SetProgressPos(0);
    Status("Downloading...");
    if (WriteValue(kRegStart, m_regionStart) != 0)
    {
        ReportError("Error: Failed sending start address.");
        Status("Download incomplete.");
        return fail();
    }
    if (WriteValue(kRegSize, m_regionLength) != 0)
    {
        ReportError("Error: Failed sending data size.");
        Status("Download incomplete.");
        return fail();
    }
    std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize));
    std::uint32_t sent = 0;
    while (sent < m_regionLength)
    {
        m_timer.StartBlock();
        const std::uint32_t want = std::min<std::uint32_t>(static_cast<std::uint32_t>(blockSize), m_regionLength - sent);
        file.read(reinterpret_cast<char*>(block.data()), want);
        const auto got = static_cast<std::uint32_t>(file.gcount());
        // The region was computed from the file just before; a file that
        // shrank since then must end the download, not spin on empty reads.
        if (got != want)
        {
            ReportError("Error: Could not read the flash image file.");
            Status("Download incomplete.");
            return fail();
        }
        if (m_link.SendDataDownload(block.data(), kWriteAddress, kRegData, static_cast<int>(got)) != 0)
        {
            ReportError("Error: Error sending flash data.");
            Status("Download incomplete.");
            return fail();
        }
        sent += got;
        m_sink.SetProgressPos(static_cast<int>(sent));
        Status(CString::Formatted("Downloaded %#x bytes", sent));
        m_sink.Pump();
        m_timer.EndBlock(m_regionLength - sent, got);
        Second(CString::Formatted("%02d:%02d Minutes Remaining", m_timer.EstimateMinutes(),
                                  m_timer.EstimateRestSeconds()));
    }
    file.close();
    const CString total = MinutesSeconds(m_timer.TotalSeconds(), "Minutes Total");
    Second(total);
    m_sink.SetProgressPos(static_cast<int>(m_regionLength));
    Log("Full Download complete: " + total);
    return 0;
}

int FlashProgrammer::Restart()
{
    const int status = ReadStatusByte();
    if (!(status & 0x80))
        return 0;
    if (Unlock() != 0)
        return 1;
    TimedWait(150);
    FlagScope flag(m_link, 0);
    if (WriteByte(kRegMode, m_options.serialFlash ? 0x81 : 0x01) != 0)
        return 1;
    if (WriteByte(kRegMode, m_options.serialFlash ? 0x82 : 0x02) != 0)
        return 1;
    return 0;
}

void FlashProgrammer::RestorePcSettings()
{
    m_link.SetWriteResponseInDriver(true);
    m_longIdMode = false;
    if (m_rememberedSpeed && m_link.GetDriverType() == 2 && m_link.CanSetI2CSpeed())
        m_link.SetI2CSpeed(*m_rememberedSpeed);
}

bool FlashProgrammer::FileChecksum(const CString& path, std::uint32_t start, std::uint32_t length,
                                   std::uint32_t& sum)
{
    std::ifstream in(path.GetString(), std::ios::binary);
    if (!in)
        return false;
    in.seekg(start);
    sum = 0;
    std::vector<char> buffer(4096);
    std::uint32_t left = length;
    while (left > 0)
    {
        const std::uint32_t want = std::min<std::uint32_t>(left, 4096);
        in.read(buffer.data(), want);
        const auto got = static_cast<std::uint32_t>(in.gcount());
        for (std::uint32_t i = 0; i < got; ++i)
            sum += static_cast<std::uint8_t>(buffer[i]);
        if (got != want)
            return false;
        left -= got;
    }
    return true;
}

bool FlashProgrammer::ComputeRegion(std::uint64_t fileSize)
{
    if (m_options.mode == FlashDownloadOptions::Range)
    {
        if (m_options.rangeStart >= fileSize)
            return false;
        const std::uint64_t end = std::min<std::uint64_t>(m_options.rangeEnd, fileSize - 1);
        if (end < m_options.rangeStart)
            return false;
        m_regionStart = m_options.rangeStart;
        m_regionLength = static_cast<std::uint32_t>(end - m_regionStart + 1);
        m_regionToEnd = end + 1 == fileSize;
        return true;
    }
    const std::uint32_t start = m_options.skipBootLoader ? m_options.bootLoaderSize : 0;
    if (fileSize <= start || fileSize - start > 0xFFFFFFFFull)
        return false;
    m_regionStart = start;
    m_regionLength = static_cast<std::uint32_t>(fileSize - start);
    m_regionToEnd = true;
    return true;
}

bool FlashProgrammer::ComputeSpan()
{
    const auto& starts = m_device->sectorStarts;
    if (starts.empty() || m_regionLength == 0 || starts.front() > m_regionStart)
        return false;
    const std::uint64_t last = std::uint64_t{m_regionStart} + m_regionLength - 1;
    m_firstSector = 0;
    m_lastSector = 0;
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        if (starts[i] <= m_regionStart)
            m_firstSector = i;
        if (starts[i] <= last)
            m_lastSector = i;
    }
    if (m_options.eraseAll)
        m_lastSector = starts.size() - 1;
    return true;
}

void FlashProgrammer::Countdown(int seconds)
{
    m_sink.SetProgressRange(0, seconds);
    m_sink.SetProgressPos(0);
    const std::int64_t total = std::int64_t{seconds} * 1000;
    std::int64_t remaining = total;
    while (remaining > 0)
    {
        Second(CString::Formatted("%d Seconds Remaining", static_cast<int>((remaining + 999) / 1000)));
        m_sink.SetProgressPos(static_cast<int>((total - remaining) / 1000));
        const std::uint32_t before = zyn::GetTickCount();
        TimedWait(250);
        remaining -= static_cast<std::uint32_t>(zyn::GetTickCount() - before);
    }
    m_sink.SetProgressPos(seconds);
}

FlashProgrammer::Step FlashProgrammer::Fail(const char* status)
{
    Status(status);
    return Step::Failed;
}

void FlashProgrammer::FailCleanup()
{
    m_sink.EnableControls(true);
    m_exitCode = kExitFailure;
    RestorePcSettings();
}

int FlashProgrammer::RunDownload()
{
    const FlashDownloadOptions saved = m_options;
    m_rememberedSpeed.reset();
    std::ifstream file(m_options.imagePath.GetString(), std::ios::binary);
    if (!file)
    {
        ReportError("Error: Could not open file: " + m_options.imagePath);
        Status("Download Failed");
        m_exitCode = kExitFailure;
        return m_exitCode;
    }
    Step outcome = Step::Failed;
    try
    {
        outcome = RunSteps(file);
    }
    catch (...)
    {
        // Undo the device-side settings before the error goes on to the
        // Start handler.
        m_options.mode = saved.mode;
        m_options.skipBootLoader = saved.skipBootLoader;
        m_options.eraseAll = saved.eraseAll;
        FailCleanup();
        throw;
    }
    if (outcome == Step::Failed)
    {
        m_options.mode = saved.mode;
        m_options.skipBootLoader = saved.skipBootLoader;
        m_options.eraseAll = saved.eraseAll;
        FailCleanup();
        return m_exitCode;
    }
    RestorePcSettings();
    Status("Download complete.");
    m_options.mode = saved.mode;
    m_options.skipBootLoader = saved.skipBootLoader;
    m_options.eraseAll = saved.eraseAll;
    const CString total = MinutesSeconds(m_timer.TotalSeconds(), "Minutes Total");
    Second(total);
    m_sink.EnableControls(true);
    m_exitCode = kExitSuccess;
    Log("Flash load complete: " + total);
    return m_exitCode;
}

FlashProgrammer::Step FlashProgrammer::RunSteps(std::ifstream& file)
{
    m_sink.SetProgressPos(0);
    Status("");
    Second("");
    m_sink.EnableControls(false);

    const int loaded = m_table.Load(m_options.libraryPath, false);
    if (loaded != 0)
    {
        const char* what = loaded == 1   ? "Error: Can't find file: "
                           : loaded == 2 ? "Error: Can't open file: "
                           : loaded == 3 ? "Error: Can't read file: "
                                         : "Error: Unknown error reading file: ";
        ReportError(CString(what) + "\"" + FlashDeviceTable::kTextFileName + "\"");
        ReportError("Error: Unable to load flash device parameters.");
        return Step::Failed;
    }
    Log("Loaded flash device info from: " + m_table.GetSourceName());

    if (m_link.GetDriverType() == 2 && m_link.CanSetI2CSpeed())
    {
        m_rememberedSpeed = m_link.GetI2CSpeed();
        m_link.SetI2CSpeed(100);
    }
    m_link.Reset();
    m_link.SetFlag(1);
    m_link.SetWriteResponseInDriver(true);

    if (EnterProgrammingMode() != 0)
    {
        ReportError("Error: Unable to enter device programming mode.");
        return Fail();
    }
    if (ConfigureFeatures() != 0)
    {
        ReportError("Error: Unable to configure device features.");
        return Fail();
    }
    if (ReadFlashId() != 0)
    {
        ReportError("Error: Unable to read Flash manufacturer and device IDs.");
        return Fail();
    }
    m_timer.Start();

    static const char* const preparing[] = {"Preparing for Partial Image Download...",
                                            "Preparing for Complete Image Download...",
                                            "Preparing for Sector Range Download..."};
    Status(preparing[std::clamp(m_options.mode, 0, 2)]);
    Log(CString::Formatted("Flash Manufacturer = %s, Device = %s, Size = %d Mbit, Number of sectors = %d",
                           m_device->manufacturerName.GetString(), m_device->deviceName.GetString(),
                           static_cast<int>(m_device->sizeInMegabits),
                           static_cast<int>(m_device->sectorStarts.size())));

    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(m_options.imagePath.GetString(), ec);
    if (ec || !ComputeRegion(fileSize))
        return Fail();
    if (!ComputeSpan())
        return Fail();
    if (m_options.mode == FlashDownloadOptions::Range)
        Log(CString::Formatted("Rewriting sectors %d to %d", static_cast<int>(m_firstSector),
                               static_cast<int>(m_lastSector)));
    if (std::uint64_t{m_device->sizeInBytes} < std::uint64_t{m_regionStart} + m_regionLength)
    {
        ReportError("Error: Flash image is larger than flash device size.");
        return Fail();
    }

    if (DownloadFull(file, BlockSize()) != 0)
        return Step::Failed;

    Status("Verifying Checksum...");
    if (VerifyChecksum() != 0)
        return Fail("Checksum verification failed.");

    const int timer = [&] {
        const int stored = Setting("AutorestartTimer", 1000);
        if (stored != 1000)
            return stored;
        m_settings.WriteProfileInt(kSection, "AutorestartTimer", 30);
        return 30;
    }();
    const int elapsed = static_cast<int>(m_timer.TotalSeconds());
    m_autoRestartDelay = std::max(0, timer - elapsed);

    if (m_options.mode != FlashDownloadOptions::Range || m_options.fromCommandLine)
    {
        Status("Auto-restart delay... (see Edit > Preferences > Flash Loader)");
        Countdown(m_autoRestartDelay + 1);
        if (Restart() != 0)
            Log("Error: Restarting the device failed; it may still be in programming mode.",
                FlashProgressSink::LogStyle::Warning);
    }
    else if (!AskOkCancel("Ready to exit programming mode?"))
    {
        TimedWait(1000);
        if (Restart() != 0)
            Log("Error: Restarting the device failed; it may still be in programming mode.",
                FlashProgressSink::LogStyle::Warning);
    }
    return Step::Done;
}

int FlashProgrammer::Start(const FlashDownloadOptions& options)
{
    m_options = options;
    m_sink.SetReturnedChecksum("");
    if (m_options.mode == FlashDownloadOptions::Range && m_options.rangeEnd < m_options.rangeStart)
    {
        ReportError("The starting location can't be greater than or same as ending location.");
        Status("Invalid download range specified");
        return m_exitCode = kExitFailure;
    }
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(m_options.imagePath.GetString(), ec);
    if (ec || !std::ifstream(m_options.imagePath.GetString(), std::ios::binary))
    {
        ReportError("Error: Could not open file: " + m_options.imagePath);
        Status("Download Failed");
        return m_exitCode = kExitFailure;
    }
    if (!ComputeRegion(fileSize)
        || !FileChecksum(m_options.imagePath, m_regionStart, m_regionLength, m_expectedChecksum))
    {
        m_sink.EnableControls(true);
        return m_exitCode = kExitFailure;
    }
    m_sink.SetExpectedChecksum(CString::Formatted("0x%.8X", m_expectedChecksum));
    if (!m_options.fromCommandLine && zyn::AfxMessageBox(kStartWarning, zyn::MB_YESNO) != zyn::IDYES)
    {
        ReportError("Flash download cancelled.");
        Status("Download Cancelled");
        return m_exitCode = kExitFailure;
    }
    m_inProgress = true;
    try
    {
        RunDownload();
    }
    catch (const std::exception& e)
    {
        zyn::AfxMessageBox(e.what(), zyn::MB_OK | zyn::MB_ICONERROR);
        m_exitCode = kExitError;
    }
    catch (...)
    {
        zyn::AfxMessageBox("Unexpected error during the download.", zyn::MB_OK | zyn::MB_ICONERROR);
        m_exitCode = kExitError;
    }
    m_inProgress = false;
    return m_exitCode;
}
