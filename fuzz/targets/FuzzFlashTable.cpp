#include "FuzzTarget.h"

#include "flash/devices/FlashDeviceTable.h"
#include "platform/QVException.h"

#include <string_view>

// The text table of flash parts: any bytes give records, collected line
// errors, or both; then the look-ups run over what was read.
ZYN_FUZZ_TARGET(flash_table)
{
    FlashDeviceTable table;
    try
    {
        table.ReadText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    }
    catch (const QVException&)
    {
    }
    for (const FlashDeviceRecord& record : table.Records())
    {
        table.Find(record.manufacturerId, record.deviceId);
        table.FindLong(record.manufacturerLongId, record.deviceLongId);
        for (std::size_t i = 0; i <= record.sectorStarts.size(); ++i)
            record.SectorLength(i);
    }
}
