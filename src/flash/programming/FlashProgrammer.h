#pragma once

#include "flash/devices/FlashDeviceTable.h"
#include "flash/programming/DownloadTimer.h"
#include "flash/programming/FlashProgressSink.h"
#include "platform/CString.h"
#include "platform/RegularFileStream.h"

#include <cstdint>
#include <optional>
#include <vector>

class I2C;
namespace zyn
{
class Profile;
}

// What to download and how; the view's options.
struct FlashDownloadOptions
{
    enum Mode
    {
        Partial = 0,
        Complete = 1,
        Range = 2,
    };

    CString imagePath;
    int mode = Complete;
    // Complete mode: write from the boot-loader size on. Partial mode always
    // leaves the boot loader alone.
    bool skipBootLoader = false;
    bool eraseAll = false; // complete mode: erase to the part's last sector
    std::uint32_t bootLoaderSize = 16384;
    std::uint32_t rangeStart = 0;
    std::uint32_t rangeEnd = 0; // inclusive
    bool serialFlash = false; // serial flash selected rather than the controller's own
    bool fromCommandLine = false;
    CString libraryPath; // where the table file is looked for first
};

// The device side of the flash loader: puts the display controller at
// 0x34/0x35 into programming mode, negotiates features, identifies the
// flash part, erases, streams the image, verifies the device's checksum and
// restarts the device. Every wait goes through the process clock and pumps
// the sink, so the window stays alive and tests run on virtual time.
//
// The operations return 0 on success and nonzero on failure.
class FlashProgrammer
{
public:
    static constexpr std::uint8_t kWriteAddress = 0x34;
    static constexpr std::uint8_t kReadAddress = 0x35;
    static constexpr int kRegSelect = 0x15;
    static constexpr int kRegUnlock = 0x20;
    static constexpr int kRegFeatures = 0x23;
    static constexpr int kRegData = 0x25;
    static constexpr int kRegChecksum = 0x26;
    static constexpr int kRegErase = 0x28;
    static constexpr int kRegStart = 0x29;
    static constexpr int kRegSize = 0x2C;
    static constexpr int kRegAlgorithm = 0x2F;
    static constexpr int kRegMode = 0x30;
    static constexpr int kRegSpeed = 0x34;
    static constexpr int kReadChecksum = 0;
    static constexpr int kReadManufacturerId = 0x0C;
    static constexpr int kReadDeviceId = 0x0D;

    static constexpr std::uint8_t kFeatureSkipWriteResponse = 0x01;
    static constexpr std::uint8_t kFeatureLongIds = 0x02;
    static constexpr std::uint8_t kFeatureSerial = 0x04;

    static constexpr const char* kSection = "FlashLoader";
    // Unlock values: defined by the device firmware, so they are settings.
    static constexpr int kDefaultUnlock1 = 0x55;
    static constexpr int kDefaultUnlock2 = 0xAA;
    // Logged once per download while both unlock values are the defaults
    // above, which are placeholders: a real device stays out of programming
    // mode with them.
    static constexpr const char* kPlaceholderUnlockWarning =
        "Warning: the flash unlock values are the placeholders 0x55 and 0xAA; a device does not enter "
        "programming mode with them. Set its values in Edit > Preferences > Flash Loader.";
    // Whether the stored unlock values (or their defaults) are the placeholders.
    static bool UnlockValuesArePlaceholders(const zyn::Profile& settings);
    // Longest wait for an erase or a checksum to finish, in seconds.
    static constexpr int kDefaultBusyTimeout = 60;

    static constexpr int kExitSuccess = 0;
    static constexpr int kExitFailure = 4;
    static constexpr int kExitError = 8;

    // How a region problem is told: a box and a log line (before a
    // download) or only the status line (while the user types).
    enum class Report
    {
        Boxes,
        StatusLine,
    };

    FlashProgrammer(I2C& link, FlashProgressSink& sink, zyn::Profile& settings);
    // Without a link a download fails at programming-mode entry.
    FlashProgrammer(I2C* link, FlashProgressSink& sink, zyn::Profile& settings);
    void SetLink(I2C* link) { m_link = link; }

    // The Start button: checks, asks (unless run from the command line) and
    // downloads; the exit code (0, 4 or 8).
    int Start(const FlashDownloadOptions& options);
    // The download itself with the options already set; the exit code.
    int RunDownload();

    void SetOptions(const FlashDownloadOptions& options) { m_options = options; }
    const FlashDownloadOptions& Options() const { return m_options; }
    FlashDownloadOptions& Options() { return m_options; }
    bool DownloadInProgress() const { return m_inProgress; }
    int ExitCode() const { return m_exitCode; }

    // The steps, usable on their own.
    int ReadRegister32(int reg, std::uint32_t& value);
    int ReadRegister64(int reg, std::uint64_t& value);
    // 0 when the busy bit cleared, 1 when the status read failed (or came
    // back 0), kBusyTimedOut when the device stayed busy past the limit.
    static constexpr int kBusyTimedOut = 2;
    int WaitWhileBusy();
    int Unlock();
    int EnterProgrammingMode();
    int ConfigureFeatures();
    int ReadFlashId();
    int EraseSector(std::uint32_t start);
    int EraseSectorSpan(std::size_t first, std::size_t last);
    int EraseSectorList(const std::vector<std::uint32_t>& starts);
    int RequestChecksum(std::uint32_t start, std::uint32_t length, std::uint32_t& sum);
    int VerifyChecksum();
    int DownloadFull(zyn::RegularFileStream& file, int blockSize);
    // Only the sectors that differ from the cached image.
    int DownloadPartial(zyn::RegularFileStream& file, int blockSize);
    int Restart();
    void RestorePcSettings();

    // The download region of the options' image: 0 when valid, 1 after a
    // problem (told as `report` says; a missing or empty image is told
    // nothing).
    int ComputeRegion(Report report);
    // The region, then the expected checksum; the returned one is forgotten.
    int UpdateRegion(Report report);
    // The sectors the region touches and the alignment questions, which may
    // move the range; 0, or 1 when the download must stop (told already).
    int ComputeSectorSpan();
    std::size_t FirstSector() const { return m_firstSector; }
    std::size_t LastSector() const { return m_lastSector; }
    // Device checksums over the cached image from the region start, in the
    // "CheckSumModulator" number of pieces: 0 equal, 1 a request failed, 2 a
    // difference (or a cache shorter than the region start).
    int VerifyDeviceAgainstCache(const CString& cachePath);
    // True when the two files differ in the range (a file that cannot be
    // read counts as different).
    bool SectorDiffers(const CString& imagePath, const CString& cachePath, std::uint32_t offset,
                       std::uint32_t length);
    // The sector starts the last partial download rewrote.
    const std::vector<std::uint32_t>& ChangedSectors() const { return m_changed; }

    // The programming-mode delay for this transport (ms).
    int EnterPMDelay();
    // The delay a link of this type needs when the setting is absent (ms).
    static int DefaultEnterPMDelay(int typeId);
    // Block size of the data stream for a transport type and message limit.
    static int BlockSizeFor(int typeId, int maxMsgSize);
    int BlockSize();
    // Wrapping 32-bit sum of the unsigned bytes of the file's range; false
    // when the file cannot be read over the whole range.
    static bool FileChecksum(const CString& path, std::uint32_t start, std::uint32_t length, std::uint32_t& sum);
    // Waits `ms` on the process clock while pumping the sink.
    void TimedWait(std::uint32_t ms);

    const FlashDeviceTable& Table() const { return m_table; }
    FlashDeviceTable& Table() { return m_table; }
    const std::optional<FlashDeviceRecord>& Device() const { return m_device; }
    bool LongIdMode() const { return m_longIdMode; }
    std::uint32_t RegionStart() const { return m_regionStart; }
    std::uint32_t RegionLength() const { return m_regionLength; }
    std::uint32_t ExpectedChecksum() const { return m_expectedChecksum; }
    std::uint32_t ReturnedChecksum() const { return m_returnedChecksum; }
    int AutoRestartDelay() const { return m_autoRestartDelay; }

private:
    enum class Step
    {
        Done,    // the sequence reached its end
        Failed,  // undo everything, exit code 4
    };
    Step RunSteps(zyn::RegularFileStream& file);
    Step Fail(const char* status = "Download Failed");
    void FailCleanup();

    I2C& Link() const { return *m_link; }
    int WriteByte(int reg, std::uint8_t value);
    int WriteValue(int reg, std::uint32_t value); // 3 or 4 bytes little-endian
    int ReadStatusByte();
    int ReadMode(std::uint8_t& mode);
    void ReadStatusBlock(std::uint8_t (&block)[11]);
    std::uint8_t FeatureByte(std::uint8_t supported) const;
    bool SpeedNegotiable();
    int Setting(const char* key, int defaultValue);

    // The checksum command and the busy wait after it; WaitWhileBusy's codes.
    int StartChecksum();
    // The report of a failed checksum wait: `step` names the step.
    static CString BusyFailureText(const char* step, int busy);
    void ReportError(const CString& text);
    bool AskOkCancel(const CString& question); // true when cancelled
    void Status(const CString& text) { m_sink.SetStatus(text); }
    // An error that escaped the download: exit code 8, the failure shown in
    // the window, then the box with the error's text.
    void ShowEscapedError(const CString& text);
    void Second(const CString& text) { m_sink.SetSecondStatus(text); }
    void Log(const CString& line, FlashProgressSink::LogStyle style = FlashProgressSink::LogStyle::Normal)
    {
        m_sink.Log(line, style);
    }
    void Countdown(int seconds);
    // The status line of a block: the start written to and the bytes of it sent.
    using BlockStatus = CString (*)(std::uint32_t start, std::uint32_t done);
    // Announces start and length, then streams them from the file in blocks;
    // `sent` counts on towards `total` for the progress and the estimate.
    int SendBlocks(zyn::RegularFileStream& file, std::uint32_t start, std::uint32_t length, int blockSize,
                   std::uint32_t& sent, std::uint32_t total, BlockStatus status);
    void UseCompleteInstead();

    I2C* m_link;
    FlashProgressSink& m_sink;
    zyn::Profile& m_settings;
    FlashDownloadOptions m_options;
    FlashDeviceTable m_table;
    std::optional<FlashDeviceRecord> m_device;
    bool m_longIdMode = false;
    std::optional<int> m_rememberedSpeed;
    std::uint32_t m_regionStart = 0;
    std::uint32_t m_regionLength = 0;
    bool m_regionToEnd = false;
    std::size_t m_firstSector = 0;
    std::size_t m_lastSector = 0;
    std::vector<std::uint32_t> m_changed;
    bool m_focusBootLoaderSize = false;
    std::uint32_t m_expectedChecksum = 0;
    std::uint32_t m_returnedChecksum = 0;
    int m_autoRestartDelay = 0;
    int m_exitCode = 0;
    bool m_inProgress = false;
    DownloadTimer m_timer;
};
