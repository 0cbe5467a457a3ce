#include "flash/vesk/VeskLoader.h"

#include "flash/devices/FlashDeviceTable.h"
#include "flash/vesk/VeskChipAccess.h"
#include "flash/vesk/VeskLoaderException.h"
#include "log/streams/tostream.h"
#include "platform/RegularFileStream.h"
#include "platform/TextEncoding.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

VeskLoader::VeskLoader(VeskChipAccess& chip, tostream& log, VeskLoaderProgress& progress,
                       const FlashDeviceTable& table)
    : m_chip(chip), m_log(log), m_progress(progress), m_table(table)
{
}

void VeskLoader::IdentifyVeskASIC()
{
    m_log << "VeskLoader::IdentifyVeskASIC" << std::endl;
    m_asicId = static_cast<int>(m_chip.ReadRegister(VeskChipAccess::kRegStatus) & 0xFF);
    m_log << "Device ID: " << CString::Formatted("%x", static_cast<unsigned>(m_asicId)) << " = "
          << VeskChipAccess::GetAsicName(m_asicId) << std::endl;
}

void VeskLoader::IdentifyFlashDevice()
{
    m_log << "VeskLoader::IdentifyFlashDevice" << std::endl;
    const VeskChipAccess::JedecId id = m_chip.ReadFlashMfgDevID();
    m_log << "MFG id:" << CString::Formatted("%u", id.manufacturer) << ", DEV id:"
          << CString::Formatted("%u", id.device) << std::endl;
    if (const FlashDeviceRecord* record = m_table.Find(id.manufacturer, id.device))
    {
        // An erase size of 0 would never leave the first sector.
        if (record->eraseBytes == 0)
            throw VeskLoaderException::Format("flash device %s %s has an erase size of 0",
                                              record->manufacturerName.GetString(), record->deviceName.GetString());
        m_log << LogWarning << "Identified flash device as: " << record->manufacturerName << " "
              << record->deviceName << std::endl
              << LogNormal;
        m_eraseOpcode = record->eraseOpcode;
        m_sectorSize = record->eraseBytes;
    }
    else
    {
        // Without the part's geometry nothing erased or written could be
        // trusted (a guessed sector size erases the wrong amount or leaves
        // stale data between pages), so the download stops here, before the
        // flash is touched, instead of ending as a false success.
        m_log << "Warning: Cannot find information for this flash device\n";
        m_eraseOpcode = FlashDeviceRecord::kDefaultEraseOpcode;
        m_sectorSize = FlashDeviceRecord::kDefaultEraseBytes;
        throw VeskLoaderException(kUnknownFlashText);
    }
}

void VeskLoader::EraseFlashDevice(std::uint32_t start, std::uint32_t end)
{
    m_log << "VeskLoader::EraseFlashDevice" << std::endl;
    m_progress.SetProgressRange(static_cast<int>((end - start) / m_sectorSize));
    int erased = 0;
    // 64-bit steps: a sector just below 4 GB must not wrap round to 0.
    for (std::uint64_t address = start; address < end; address += m_sectorSize)
    {
        const auto sector = static_cast<std::uint32_t>(address);
        m_progress.SetStatus(CString::Formatted("Erasing Address 0x%X", sector));
        m_chip.EraseSector(sector, m_eraseOpcode);
        m_progress.SetProgressPos(++erased);
    }
}

void VeskLoader::DownloadFlashImage(std::uint32_t start, std::uint32_t end, const CString& path)
{
    m_log << "VeskLoader::DownloadFlashImage" << std::endl;
    // A FIFO under the name is refused, not waited on.
    zyn::RegularFileStream file(path.str());
    if (!file)
    {
        m_log << "Error: Could not open file: " << zyn::Readable(path) << ": " << file.ErrorText() << std::endl;
        m_progress.SetStatus("Downloading Failed");
        throw VeskLoaderException("Downloading Failed");
    }
    m_log << "opened file" << zyn::Readable(path) << std::endl;
    file.seekg(start);
    m_progress.SetProgressRange(static_cast<int>((end - start) / kPageSize));
    int pages = 0;
    for (std::uint64_t offset = start; offset < end; offset += kPageSize)
    {
        const auto address = static_cast<std::uint32_t>(offset);
        m_chip.ProgramPage(file, address, std::min<std::uint32_t>(kPageSize, end - address));
        m_progress.SetProgressPos(++pages);
    }
    m_chip.WaitWhileFlashBusy(start);
}

std::uint64_t VeskLoader::GetImageSize(const CString& path)
{
    std::error_code error;
    const std::filesystem::path file(path.str());
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || !std::filesystem::is_regular_file(file, error))
        throw VeskLoaderException::Format("image file doesn't exist: %s", path.GetString());
    return size;
}

bool VeskLoader::Run(const CString& imagePath, std::uint32_t start, std::uint32_t end, std::uint32_t rangeEnd)
{
    try
    {
        m_chip.WriteRegister(VeskChipAccess::kRegCommand, VeskChipAccess::kCommandEnd);
        IdentifyVeskASIC();
        IdentifyFlashDevice();
        if (start % m_sectorSize == 0 && rangeEnd % m_sectorSize == 0)
        {
            GetImageSize(imagePath);
            m_progress.SetStatus("Erasing flash..");
            m_chip.WriteRegister(VeskChipAccess::kRegFlashMode, 0);
            EraseFlashDevice(start, end);
            m_progress.SetStatus("Downloading data..");
            DownloadFlashImage(start, end, imagePath);
            m_progress.SetStatus("Downloading Complete");
            m_chip.WriteRegister(VeskChipAccess::kRegFlashDone, 0);
            m_chip.WriteRegister(VeskChipAccess::kRegFlashMode, 7);
            return true;
        }
        m_errorText = "start address or end address not aligned to sector boundary";
        m_log << m_errorText << std::endl;
        m_log << "Sector boundary is " << CString::Formatted("%u", m_sectorSize) << " bytes\n";
        m_misaligned = true;
        return false;
    }
    catch (const VeskLoaderException& e)
    {
        m_errorText = e.what();
        return false;
    }
}
