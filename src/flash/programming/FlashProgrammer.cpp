#include "flash/programming/FlashProgrammer.h"

#include "flash/programming/FlashImageCache.h"

#include "links/core/I2C.h"
#include "links/core/ManualResetEvent.h"
#include "links/usb/USBNative.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/NoticeOnceScope.h"
#include "platform/RegularFileStream.h"
#include "platform/TextEncoding.h"
#include "platform/settings/Profile.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <vector>

namespace
{
// One paragraph the box wraps to its own width: a line end in the middle of
// the sentence made it break twice, once early.
constexpr const char* kStartWarning =
    "Warning: If you continue, the contents of flash memory will be replaced by the contents "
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
    : FlashProgrammer(&link, sink, settings)
{
}

FlashProgrammer::FlashProgrammer(I2C* link, FlashProgressSink& sink, zyn::Profile& settings)
    : m_link(link), m_sink(sink), m_settings(settings)
{
}

bool FlashProgrammer::UnlockValuesArePlaceholders(const zyn::Profile& settings)
{
    return static_cast<int>(settings.GetProfileInt(kSection, "UnlockValue1", kDefaultUnlock1)) == kDefaultUnlock1 &&
           static_cast<int>(settings.GetProfileInt(kSection, "UnlockValue2", kDefaultUnlock2)) == kDefaultUnlock2;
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
    return Link().SendByteToAddr(kWriteAddress, reg, value);
}

int FlashProgrammer::WriteValue(int reg, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return Link().SendData(bytes, kWriteAddress, reg, value < 0x1000000 ? 3 : 4);
}

int FlashProgrammer::ReadStatusByte()
{
    return Link().ReadByte(kReadAddress);
}

int FlashProgrammer::ReadMode(std::uint8_t& mode)
{
    std::uint8_t buffer[2] = {0, 0};
    const int result = Link().ReadStr(kReadAddress, buffer, 2);
    mode = buffer[0];
    return result;
}

void FlashProgrammer::ReadStatusBlock(std::uint8_t (&block)[11])
{
    std::fill(std::begin(block), std::end(block), std::uint8_t{0});
    if (Link().ReadStr(kReadAddress, block, 11) != 0)
    {
        std::fill(std::begin(block), std::end(block), std::uint8_t{0});
        Link().Reset();
        TimedWait(500);
    }
}

int FlashProgrammer::ReadRegister32(int reg, std::uint32_t& value)
{
    const auto selector = static_cast<std::uint8_t>(reg);
    std::uint8_t reply[10] = {};
    if (Link().SendRead(kWriteAddress, kRegSelect, &selector, 1, reply, 10) != 0)
        return 1;
    value = static_cast<std::uint32_t>(reply[6]) | static_cast<std::uint32_t>(reply[7]) << 8
            | static_cast<std::uint32_t>(reply[8]) << 16 | static_cast<std::uint32_t>(reply[9]) << 24;
    return 0;
}

int FlashProgrammer::ReadRegister64(int reg, std::uint64_t& value)
{
    const auto selector = static_cast<std::uint8_t>(reg);
    std::uint8_t reply[16] = {};
    if (Link().SendRead(kWriteAddress, kRegSelect, &selector, 1, reply, 16) != 0)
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
            return kBusyTimedOut;
        }
        TimedWait(200);
        status = ReadStatusByte();
    }
    if (status == 0)
    {
        if (Link().TypeID() == 5)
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
    return DefaultEnterPMDelay(Link().TypeID());
}

int FlashProgrammer::DefaultEnterPMDelay(int typeId)
{
    switch (typeId)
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
        Link().Reset();
        TimedWait(500);
    }
    TimedWait(50);
    if (ReadMode(mode) != 0)
    {
        Link().Reset();
        return 1;
    }
    if (mode & 0x80)
        return 0;
    if (Unlock() != 0)
        return 1;
    TimedWait(500);
    // The device drops off the bus while it reboots into programming mode;
    // old attach and detach signals must not be taken for that.
    if (auto* usb = dynamic_cast<USBNative*>(&Link()))
    {
        if (ManualResetEvent* attach = usb->GetAttachEvent())
            attach->Reset();
        if (ManualResetEvent* detach = usb->GetDetachEvent())
            detach->Reset();
    }
    if (WriteByte(kRegMode, m_options.serialFlash ? 0x81 : 0x01) != 0)
    {
        Link().Reset();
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

    Link().Reset();
    m_sink.SetInterfaceText(Link().GetDescription());
    if (ReadMode(mode) != 0)
    {
        Link().Reset();
        return 1;
    }
    return (mode & 0x80) ? 0 : 1;
}

bool FlashProgrammer::SpeedNegotiable()
{
    if (Link().GetDriverType() != 2 || !Link().CanSetI2CSpeed())
        return false;
    // Reading the speed writes it back, so the preference page finds it.
    const int speed = Setting("I2CDeviceSpeed", 100);
    m_settings.WriteProfileInt(kSection, "I2CDeviceSpeed", speed);
    return speed == 400;
}

std::uint8_t FlashProgrammer::FeatureByte(std::uint8_t supported) const
{
    std::uint8_t features = 0;
    if (Link().GetDriverType() == 1 && (supported & kFeatureSkipWriteResponse))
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
        if (Link().SendData(speed, kWriteAddress, kRegSpeed, 2) != 0)
            return 1;
    }
    std::uint8_t block[11];
    ReadStatusBlock(block);
    if (negotiate)
    {
        const int deviceSpeed = block[4] | block[5] << 8;
        if (deviceSpeed == 400)
        {
            Link().SetI2CSpeed(400);
            Log("Setting I2C speed to 400KHz on PC. (supported on device)");
        }
        else
            Log("Device does not support I2C speed of 400KHz. (leaving PC device driver speed at 100KHz)");
    }
    const std::uint8_t features = FeatureByte(block[10]);
    const bool kind1 = Link().GetDriverType() == 1;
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
        Link().SetWriteResponseInDriver(!skip);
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

int FlashProgrammer::StartChecksum()
{
    if (WriteByte(kRegChecksum, 1) != 0)
        return 1;
    return WaitWhileBusy();
}

CString FlashProgrammer::BusyFailureText(const char* step, int busy)
{
    // No status came when the wait ran out; the report must not claim one.
    if (busy == kBusyTimedOut)
        return CString(step) + "Timed out while waiting for busy bit to clear.";
    return CString(step) + "Status = 0 received while waiting for busy bit to clear.";
}

int FlashProgrammer::RequestChecksum(std::uint32_t start, std::uint32_t length, std::uint32_t& sum)
{
    (void)Unlock(); // the device ignores a checksum request without it; the request itself tells
    if (WriteValue(kRegStart, start) != 0 || WriteValue(kRegSize, length) != 0)
        return 1;
    if (const int busy = StartChecksum(); busy != 0)
    {
        ReportError(BusyFailureText("Error: Checksum read failed.  ", busy));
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
    if (const int busy = StartChecksum(); busy != 0)
    {
        ReportError(BusyFailureText("Error: Checksum verification failed.  ", busy));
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
    return BlockSizeFor(Link().TypeID(), Link().GetMaxMsgSize());
}

int FlashProgrammer::DownloadFull(zyn::RegularFileStream& file, int blockSize)
{
    const auto fail = [&] {
        m_sink.EnableControls(true);
        m_exitCode = kExitFailure;
        return 1;
    };
    if (blockSize <= 0)
        return fail();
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
    std::uint32_t sent = 0;
    const auto status = [](std::uint32_t, std::uint32_t done) {
        return CString::Formatted("Downloaded %#x bytes", done);
    };
    if (SendBlocks(file, m_regionStart, m_regionLength, blockSize, sent, m_regionLength, status) != 0)
        return fail();
    file.close();
    const CString total = MinutesSeconds(m_timer.TotalSeconds(), "Minutes Total");
    Second(total);
    m_sink.SetProgressPos(static_cast<int>(m_regionLength));
    Log("Full Download complete: " + total);
    return 0;
}

int FlashProgrammer::EraseSectorList(const std::vector<std::uint32_t>& starts)
{
    if (!m_device)
        return 1;
    m_sink.SetProgressRange(0, static_cast<int>(starts.size()));
    m_sink.SetProgressPos(0);
    if (starts.empty())
        return 0;
    if (WriteByte(kRegAlgorithm, static_cast<std::uint8_t>(m_device->algorithm)) != 0)
        return 1;
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        if (EraseSector(starts[i]) != 0)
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

int FlashProgrammer::SendBlocks(zyn::RegularFileStream& file, std::uint32_t start, std::uint32_t length,
                                int blockSize, std::uint32_t& sent, std::uint32_t total, BlockStatus status)
{
    file.clear();
    file.seekg(start);
    if (WriteValue(kRegStart, start) != 0)
    {
        ReportError("Error: Failed sending start address.");
        Status("Download incomplete.");
        return 1;
    }
    if (WriteValue(kRegSize, length) != 0)
    {
        ReportError("Error: Failed sending data size.");
        Status("Download incomplete.");
        return 1;
    }
    std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize));
    std::uint32_t done = 0;
    while (done < length)
    {
        m_timer.StartBlock();
        const std::uint32_t want = std::min<std::uint32_t>(static_cast<std::uint32_t>(blockSize), length - done);
        file.read(reinterpret_cast<char*>(block.data()), want);
        const auto got = static_cast<std::uint32_t>(file.gcount());
        // The region was computed from the file just before; a file that
        // shrank since then must end the download, not spin on empty reads.
        if (got != want)
        {
            ReportError("Error: Could not read the flash image file.");
            Status("Download incomplete.");
            return 1;
        }
        if (Link().SendDataDownload(block.data(), kWriteAddress, kRegData, static_cast<int>(got)) != 0)
        {
            ReportError("Error: Error sending flash data.");
            Status("Download incomplete.");
            return 1;
        }
        done += got;
        sent += got;
        m_sink.SetProgressPos(static_cast<int>(sent));
        Status(status(start, done));
        m_sink.Pump();
        m_timer.EndBlock(total - sent, got);
        Second(CString::Formatted("%02d:%02d Minutes Remaining", m_timer.EstimateMinutes(),
                                  m_timer.EstimateRestSeconds()));
    }
    return 0;
}

int FlashProgrammer::DownloadPartial(zyn::RegularFileStream& file, int blockSize)
{
    const auto fail = [&] {
        m_sink.EnableControls(true);
        m_exitCode = kExitFailure;
        return 1;
    };
    m_changed.clear();
    if (blockSize <= 0 || !m_device)
        return fail();
    std::error_code ec;
    const std::uint64_t imageSize = std::filesystem::file_size(m_options.imagePath.GetString(), ec);
    if (ec)
        return fail();
    const CString cachePath = FlashImageCache(m_options.imagePath).FindCacheFile();

    struct Changed
    {
        std::uint32_t start;
        std::uint32_t length;
    };
    std::vector<Changed> changed;
    std::uint32_t total = 0;
    CString line;
    const auto& starts = m_device->sectorStarts;
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        const std::uint32_t start = starts[i];
        if (start < m_regionStart)
            continue;
        // The last sector runs to the part's end, so it is rewritten whole
        // after its erase.
        const std::uint64_t sectorEnd = std::uint64_t{start} + m_device->SectorLength(i);
        Status(CString::Formatted("Reading Cache: 0x%X", start));
        const std::uint64_t compareEnd = std::min(sectorEnd, imageSize);
        const auto length = static_cast<std::uint32_t>(compareEnd > start ? compareEnd - start : 0);
        if (length > 0 && SectorDiffers(m_options.imagePath, cachePath, start, length))
        {
            changed.push_back({start, length});
            total += length;
            line += changed.size() == 1 ? "Changed sectors: " : ", ";
            line += CString::Formatted("0x%x", start);
        }
        if (sectorEnd >= imageSize)
            break;
    }
    Log(changed.empty() ? CString("No sectors have changed!") : line);

    Status("Erasing Flash Sectors...");
    std::vector<std::uint32_t> erase;
    for (const Changed& c : changed)
        erase.push_back(c.start);
    if (EraseSectorList(erase) != 0)
    {
        ReportError("Error: Erasing flash failed.");
        Status("Erase Failed");
        return fail();
    }
    m_changed = erase;
    m_sink.SetProgressRange(0, static_cast<int>(total));
    m_sink.SetProgressPos(0);
    Status("Downloading Sectors...");
    std::uint32_t sent = 0;
    const auto status = [](std::uint32_t start, std::uint32_t done) {
        return CString::Formatted("Downloading Sector %#x: %#x bytes", start, done);
    };
    for (const Changed& c : changed)
        if (SendBlocks(file, c.start, c.length, blockSize, sent, total, status) != 0)
            return fail();
    file.close();
    const CString totalTime = MinutesSeconds(m_timer.TotalSeconds(), "Minutes Total");
    Second(totalTime);
    m_sink.SetProgressPos(static_cast<int>(total));
    Log("Partial Download complete: " + totalTime);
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
    FlagScope flag(Link(), 0);
    if (WriteByte(kRegMode, m_options.serialFlash ? 0x81 : 0x01) != 0)
        return 1;
    if (WriteByte(kRegMode, m_options.serialFlash ? 0x82 : 0x02) != 0)
        return 1;
    return 0;
}

void FlashProgrammer::RestorePcSettings()
{
    Link().SetWriteResponseInDriver(true);
    m_longIdMode = false;
    if (m_rememberedSpeed && Link().GetDriverType() == 2 && Link().CanSetI2CSpeed())
        Link().SetI2CSpeed(*m_rememberedSpeed);
}

bool FlashProgrammer::FileChecksum(const CString& path, std::uint32_t start, std::uint32_t length,
                                   std::uint32_t& sum)
{
    zyn::RegularFileStream in(path.str());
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

int FlashProgrammer::ComputeRegion(Report report)
{
    std::error_code ec;
    const std::uint64_t fileSize = std::filesystem::file_size(m_options.imagePath.GetString(), ec);
    if (ec || fileSize == 0)
        return 1;
    const auto problem = [&](const char* text) {
        if (report == Report::Boxes)
            ReportError(text);
        else
            Status(text);
        return 1;
    };
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    if (m_options.mode == FlashDownloadOptions::Range)
    {
        if (m_options.rangeStart >= m_options.rangeEnd)
            return problem("Error: The starting location can't be greater than the ending location.");
        // A start at the image's end would leave nothing to write.
        if (fileSize <= m_options.rangeStart)
            return problem("Error: The starting location can't be greater than the image size.");
        start = m_options.rangeStart;
        length = m_options.rangeEnd < fileSize ? std::uint64_t{m_options.rangeEnd} - start + 1 : fileSize - start;
    }
    else
    {
        const bool skip = m_options.mode == FlashDownloadOptions::Partial || m_options.skipBootLoader;
        if (skip)
        {
            if (m_options.bootLoaderSize >= fileSize)
                return problem("Error: Flash image must be larger than Boot Loader area.");
            start = m_options.bootLoaderSize;
        }
        length = fileSize - start;
    }
    // No part is that large; a region length must fit the device's 32 bits.
    if (length > 0xFFFFFFFFull)
        return problem("Error: Flash image is larger than flash device size.");
    m_regionStart = static_cast<std::uint32_t>(start);
    m_regionLength = static_cast<std::uint32_t>(length);
    m_regionToEnd = start + length == fileSize;
    m_sink.SetRegion(m_regionStart, m_regionLength);
    return 0;
}

int FlashProgrammer::UpdateRegion(Report report)
{
    m_returnedChecksum = 0;
    m_sink.SetReturnedChecksum("");
    if (ComputeRegion(report) != 0)
        return 1;
    m_expectedChecksum = 0;
    FileChecksum(m_options.imagePath, m_regionStart, m_regionLength, m_expectedChecksum);
    m_sink.SetExpectedChecksum(CString::Formatted("0x%.8X", m_expectedChecksum));
    return 0;
}

int FlashProgrammer::ComputeSectorSpan()
{
    const auto& starts = m_device->sectorStarts;
    const std::uint64_t regionStart = m_regionStart;
    if (starts.empty() || m_regionLength == 0 || starts.front() > regionStart)
    {
        // The part cannot hold the region's start: nothing sensible to erase.
        ReportError(CString::Formatted("Error: no flash sector starts at or below 0x%x.", m_regionStart));
        Status("Download Failed");
        return 1;
    }
    const std::uint64_t regionLast = regionStart + m_regionLength - 1;
    std::size_t first = 0;
    std::size_t last = 0;
    bool startAligned = false;
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        if (!startAligned && starts[i] <= regionStart)
        {
            first = i;
            startAligned = starts[i] == regionStart;
        }
        if (starts[i] <= regionLast)
            last = i;
    }
    const auto boundaryAfter = [&](std::size_t i) -> std::uint64_t {
        return i + 1 < starts.size() ? starts[i + 1] : m_device->sizeInBytes;
    };
    const bool complete = m_options.mode == FlashDownloadOptions::Complete;
    bool endAligned = true;
    if (complete && m_options.eraseAll)
    {
        // A table row may end its list with the part's size itself; that
        // start holds nothing, and an erase there would address past the part.
        last = starts.size() - 1;
        while (last > first && m_device->SectorLength(last) == 0)
            --last;
    }
    else
        endAligned = boundaryAfter(last) == regionStart + m_regionLength || m_regionToEnd;

    const bool skipApplies = m_options.mode == FlashDownloadOptions::Partial || (complete && m_options.skipBootLoader);
    if (!startAligned && skipApplies && starts[first] < m_options.bootLoaderSize)
    {
        ReportError(CString::Formatted("Error: Selected Boot Loader size is not on a sector boundary\n"
                                       "Choose another size (try %d KB) or un-check Skip Boot Loader box",
                                       static_cast<int>(boundaryAfter(first) / 1024)));
        Status("Boot Loader Size Error");
        m_focusBootLoaderSize = true;
        return 1;
    }
    if (!startAligned)
    {
        Status("Problem with Starting Address");
        Log(CString::Formatted("Specified Starting Location = 0x%x   Recommended start location = 0x%x", m_regionStart,
                               starts[first]));
        if (AskOkCancel("The starting location doesn't align with a flash sector boundary.  "
                        "Is it ok to rewrite from the start of the sector?"))
        {
            ReportError("Flash download cancelled.");
            Status("Download Cancelled");
            return 1;
        }
        m_options.rangeStart = m_regionStart = starts[first];
        m_sink.RangeMoved(m_options.rangeStart, m_options.rangeEnd);
        UpdateRegion(Report::Boxes);
    }
    if (!endAligned)
    {
        const auto recommended = static_cast<std::uint32_t>(boundaryAfter(last) - 1);
        Status("Problem with Ending Address");
        Log(CString::Formatted("Specified Ending Location = 0x%x   Recommended ending location = 0x%x",
                               m_options.rangeEnd, recommended));
        if (AskOkCancel("The ending location doesn't align with a flash sector boundary.  "
                        "Is it ok to rewrite to the end of the sector?"))
        {
            ReportError("Flash download cancelled.");
            Status("Download Cancelled");
            return 1;
        }
        m_options.rangeEnd = recommended;
        m_sink.RangeMoved(m_options.rangeStart, m_options.rangeEnd);
        UpdateRegion(Report::Boxes);
    }
    m_firstSector = first;
    m_lastSector = last;
    if (m_options.mode == FlashDownloadOptions::Range)
        Log(CString::Formatted("Rewriting sectors %d to %d", static_cast<int>(first), static_cast<int>(last)));
    return 0;
}

int FlashProgrammer::VerifyDeviceAgainstCache(const CString& cachePath)
{
    if (!m_settings.HasKey(kSection, "CheckSumModulator"))
        m_settings.WriteProfileInt(kSection, "CheckSumModulator", 4);
    // A piece count of 0 or less would divide by zero.
    const int modulator = std::max(1, Setting("CheckSumModulator", 4));
    std::error_code ec;
    const std::uint64_t cacheSize = std::filesystem::file_size(cachePath.GetString(), ec);
    if (ec || cacheSize < m_regionStart || cacheSize - m_regionStart > 0xFFFFFFFFull)
        return 2;
    const auto cached = static_cast<std::uint32_t>(cacheSize - m_regionStart);
    if (cached == 0)
        return 0;
    std::uint32_t piece = cached / static_cast<std::uint32_t>(modulator);
    piece &= ~1u; // even
    if (piece == 0)
        piece = cached; // shorter than two bytes a piece: one piece
    const std::uint32_t count = cached / piece;
    std::uint32_t address = m_regionStart;
    const std::uint64_t end = std::uint64_t{m_regionStart} + cached;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        Status(CString::Formatted("Verifying Device with Cache: 0x%X", address));
        const auto length = i + 1 == count ? static_cast<std::uint32_t>(end - address) : piece;
        std::uint32_t fileSum = 0;
        if (!FileChecksum(cachePath, address, length, fileSum))
            return 2;
        std::uint32_t deviceSum = 0;
        if (RequestChecksum(address, length, deviceSum) != 0)
            return 1;
        if (deviceSum != fileSum)
            return 2;
        address += piece;
    }
    return 0;
}

bool FlashProgrammer::SectorDiffers(const CString& imagePath, const CString& cachePath, std::uint32_t offset,
                                    std::uint32_t length)
{
    zyn::RegularFileStream image(imagePath.str());
    zyn::RegularFileStream cache(cachePath.str());
    if (!image || !cache)
        return true;
    std::vector<std::uint8_t> fresh(length, 0);
    std::vector<std::uint8_t> old(length, 0);
    const auto readAt = [&](std::istream& file, std::vector<std::uint8_t>& into)
    {
        file.seekg(offset);
        if (!file)
            return std::streamsize{0};
        file.read(reinterpret_cast<char*>(into.data()), length);
        return file.gcount();
    };
    const std::streamsize freshCount = readAt(image, fresh);
    const std::streamsize oldCount = readAt(cache, old);
    if (freshCount == oldCount && std::equal(fresh.begin(), fresh.begin() + freshCount, old.begin()))
        return false;
    if (Setting("DumpSectorDiff", 0) != 0)
        m_sink.LogSectorDiff(fresh.data(), static_cast<std::size_t>(freshCount), old.data());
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
    // The bar shows what the failed download achieved: nothing that can be
    // trusted. Left as it was, it stood full after the programming-mode
    // countdown or the erase, which read as success.
    m_sink.SetProgressPos(0);
    m_sink.EnableControls(true);
    m_exitCode = kExitFailure;
    RestorePcSettings();
    if (m_focusBootLoaderSize)
        m_sink.FocusBootLoaderSize();
    m_focusBootLoaderSize = false;
}

void FlashProgrammer::UseCompleteInstead()
{
    m_options.mode = FlashDownloadOptions::Complete;
    m_options.skipBootLoader = true;
    m_options.eraseAll = false;
}

int FlashProgrammer::RunDownload()
{
    const FlashDownloadOptions saved = m_options;
    const auto putBack = [&] {
        m_options.mode = saved.mode;
        m_options.skipBootLoader = saved.skipBootLoader;
        m_options.eraseAll = saved.eraseAll;
    };
    m_rememberedSpeed.reset();
    m_focusBootLoaderSize = false;
    m_changed.clear();
    zyn::RegularFileStream file(m_options.imagePath.str());
    if (!file)
    {
        ReportError("Error: Could not open file: " + zyn::Readable(m_options.imagePath) + ": " + file.ErrorText().c_str());
        Status("Download Failed");
        m_exitCode = kExitFailure;
        return m_exitCode;
    }
    if (m_options.mode == FlashDownloadOptions::Partial
        && FlashImageCache(m_options.imagePath).FindCacheFile().IsEmpty())
    {
        if (AskOkCancel("Partial download not available due to missing cache file.\n\nContinue with full download?"))
        {
            Status("Download Cancelled");
            m_sink.EnableControls(true);
            m_exitCode = kExitFailure;
            return m_exitCode;
        }
        UseCompleteInstead();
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
        putBack();
        FailCleanup();
        throw;
    }
    putBack();
    if (outcome == Step::Failed)
    {
        FailCleanup();
        return m_exitCode;
    }
    RestorePcSettings();
    Status("Download complete.");
    const CString total = MinutesSeconds(m_timer.TotalSeconds(), "Minutes Total");
    Second(total);
    m_sink.EnableControls(true);
    m_exitCode = kExitSuccess;
    Log("Flash load complete: " + total);
    return m_exitCode;
}

FlashProgrammer::Step FlashProgrammer::RunSteps(zyn::RegularFileStream& file)
{
    m_sink.SetProgressPos(0);
    Status("");
    Second("");
    m_sink.EnableControls(false);
    if (UnlockValuesArePlaceholders(m_settings))
        Log(kPlaceholderUnlockWarning, FlashProgressSink::LogStyle::Warning);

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

    if (!m_link)
    {
        // No link could be made for the configured interface.
        ReportError("Error: Unable to enter device programming mode.");
        return Fail();
    }
    if (Link().GetDriverType() == 2 && Link().CanSetI2CSpeed())
    {
        m_rememberedSpeed = Link().GetI2CSpeed();
        Link().SetI2CSpeed(100);
    }
    Link().Reset();
    Link().SetFlag(1);
    Link().SetWriteResponseInDriver(true);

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

    if (m_options.mode == FlashDownloadOptions::Partial)
    {
        switch (VerifyDeviceAgainstCache(FlashImageCache(m_options.imagePath).FindCacheFile()))
        {
        case 0:
            break;
        case 1:
            ReportError("Error: Unable to read Flash checksum.");
            return Fail();
        default:
            if (AskOkCancel("Partial download not available due to checksum mismatch between cache file and "
                            "projector.\n\nContinue with full download?"))
                return Fail("Download Cancelled");
            UseCompleteInstead();
            break;
        }
    }

    static const char* const preparing[] = {"Preparing for Partial Image Download...",
                                            "Preparing for Complete Image Download...",
                                            "Preparing for Sector Range Download..."};
    Status(preparing[std::clamp(m_options.mode, 0, 2)]);
    Log(CString::Formatted("Flash Manufacturer = %s, Device = %s, Size = %d Mbit, Number of sectors = %d",
                           m_device->manufacturerName.GetString(), m_device->deviceName.GetString(),
                           static_cast<int>(m_device->sizeInMegabits),
                           static_cast<int>(m_device->sectorStarts.size())));

    if (ComputeSectorSpan() != 0)
        return Step::Failed;
    if (ComputeRegion(Report::Boxes) != 0)
        return Fail();
    if (std::uint64_t{m_device->sizeInBytes} < std::uint64_t{m_regionStart} + m_regionLength)
    {
        ReportError("Error: Flash image is larger than flash device size.");
        return Fail();
    }

    const int downloaded = m_options.mode == FlashDownloadOptions::Partial ? DownloadPartial(file, BlockSize())
                                                                            : DownloadFull(file, BlockSize());
    if (downloaded != 0)
        return Step::Failed;

    Status("Verifying Checksum...");
    if (VerifyChecksum() != 0)
        return Fail("Checksum verification failed.");

    // Only an image whose region verified becomes the cache.
    if (!FlashImageCache(m_options.imagePath).Store())
        Log("Warning: the image could not be kept in " + FlashImageCache(m_options.imagePath).Folder()
                + "; the next partial download will offer a complete one.",
            FlashProgressSink::LogStyle::Warning);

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

void FlashProgrammer::ShowEscapedError(const CString& text)
{
    m_exitCode = kExitError;
    // The window shows the failure too, not the last step it reached; the
    // view itself may be what failed, so a second error stops here.
    try
    {
        Status("Download Failed");
        m_sink.SetProgressPos(0);
    }
    catch (...)
    {
    }
    zyn::AfxMessageBox(text.GetString(), zyn::MB_OK | zyn::MB_ICONERROR);
}

int FlashProgrammer::Start(const FlashDownloadOptions& options)
{
    // The link may report the same problem on each of its resets.
    const zyn::NoticeOnceScope notices;
    m_options = options;
    m_returnedChecksum = 0;
    m_sink.SetReturnedChecksum("");
    if (m_options.mode == FlashDownloadOptions::Range && m_options.rangeEnd < m_options.rangeStart)
    {
        ReportError("The starting location can't be greater than or same as ending location.");
        Status("Invalid download range specified");
        return m_exitCode = kExitFailure;
    }
    {
        // Opened once, without waiting: a FIFO under the name would hold the
        // download (and the application) for ever. A folder or a device is
        // no image either, and an empty file has no region: each would end
        // the download with nothing said.
        zyn::RegularFileStream image(m_options.imagePath.str());
        if (!image)
        {
            const bool noFile = image.NotRegular() || image.Error() == EISDIR;
            ReportError((noFile ? "Error: The flash image is not a file: " : "Error: Could not open file: ") +
                        zyn::Readable(m_options.imagePath) + ": " + image.ErrorText().c_str());
            Status("Download Failed");
            return m_exitCode = kExitFailure;
        }
        image.seekg(0, std::ios::end);
        if (image.tellg() <= 0)
        {
            ReportError("Error: The flash image file is empty: " + zyn::Readable(m_options.imagePath));
            Status("Download Failed");
            return m_exitCode = kExitFailure;
        }
    }
    if (UpdateRegion(Report::Boxes) != 0)
    {
        m_sink.EnableControls(true);
        return m_exitCode = kExitFailure;
    }
    if (!m_options.fromCommandLine && zyn::AfxMessageBox(kStartWarning, zyn::MB_YESNO) != zyn::IDYES)
    {
        ReportError("Flash download cancelled.");
        Status("Download Cancelled");
        return m_exitCode = kExitFailure;
    }
    m_inProgress = true;
    m_sink.DownloadStarting();
    try
    {
        RunDownload();
    }
    catch (const std::exception& e)
    {
        ShowEscapedError(e.what());
    }
    catch (const CString& text)
    {
        ShowEscapedError(text);
    }
    catch (...)
    {
        ShowEscapedError("Unexpected error during the download.");
    }
    m_inProgress = false;
    m_sink.DownloadFinished();
    return m_exitCode;
}
