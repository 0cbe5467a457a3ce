#pragma once

#include "platform/CString.h"

#include <cstdint>

class FlashDeviceTable;
class VeskChipAccess;
class tostream;

// Where a download shows how far it is: the loader's window, a recorder in
// tests. The window dispatches pending messages after every range and
// position, so it stays alive during the download.
class VeskLoaderProgress
{
public:
    virtual ~VeskLoaderProgress() = default;
    virtual void SetStatus(const CString& text) = 0;
    virtual void SetProgressRange(int high) = 0;
    virtual void SetProgressPos(int pos) = 0;
};

// One download into the serial flash of a small projector: identifies the
// ASIC and the flash part, erases the sectors of the region and programs
// the image page by page.
class VeskLoader
{
public:
    static constexpr int kUnknownAsic = 128;
    static constexpr std::uint32_t kPageSize = 256;
    // The failure of a download whose flash part is not in the table.
    static constexpr const char* kUnknownFlashText = "Cannot find information for this flash device";

    VeskLoader(VeskChipAccess& chip, tostream& log, VeskLoaderProgress& progress, const FlashDeviceTable& table);

    // Downloads [start, end) of the image to the same flash addresses.
    // `rangeEnd` is checked for sector alignment with `start` (0 when no
    // range end applies). False with ErrorText() set when a step failed.
    bool Run(const CString& imagePath, std::uint32_t start, std::uint32_t end, std::uint32_t rangeEnd);

    void IdentifyVeskASIC();
    // Throws kUnknownFlashText when the part is not in the table.
    void IdentifyFlashDevice();
    void EraseFlashDevice(std::uint32_t start, std::uint32_t end);
    void DownloadFlashImage(std::uint32_t start, std::uint32_t end, const CString& path);
    static std::uint64_t GetImageSize(const CString& path);

    int GetAsicId() const { return m_asicId; }
    std::uint8_t GetEraseOpcode() const { return m_eraseOpcode; }
    std::uint32_t GetSectorSize() const { return m_sectorSize; }
    const CString& GetErrorText() const { return m_errorText; }
    bool IsMisaligned() const { return m_misaligned; }

private:
    VeskChipAccess& m_chip;
    tostream& m_log;
    VeskLoaderProgress& m_progress;
    const FlashDeviceTable& m_table;
    int m_asicId = kUnknownAsic;
    std::uint8_t m_eraseOpcode = 0x20;
    std::uint32_t m_sectorSize = 4096;
    CString m_errorText;
    bool m_misaligned = false;
};
