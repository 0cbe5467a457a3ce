#include "FuzzTarget.h"

#include "flash/devices/FlashDeviceTable.h"
#include "platform/QVException.h"

#include <string_view>

// The tables of flash parts: an input that starts with '<' is the XML table
// of serial parts, any other the text table. Any bytes give records, an
// error, or both; then the look-ups run over what was read.
ZYN_FUZZ_TARGET(flash_table)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FlashDeviceTable table;
    if (bytes.starts_with('<'))
        table.ReadXmlText(bytes);
    else
    {
        try
        {
            table.ReadText(bytes, "fuzz");
        }
        catch (const QVException&)
        {
        }
    }
    for (const FlashDeviceRecord& record : table.Records())
    {
        table.Find(record.manufacturerId, record.deviceId);
        table.FindLong(record.manufacturerLongId, record.deviceLongId);
        for (std::size_t i = 0; i <= record.sectorStarts.size(); ++i)
            record.SectorLength(i);
    }
}
