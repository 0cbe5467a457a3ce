#include "FuzzTarget.h"

#include "flash/loader/CDefaults.h"
#include "persist/archive/CArchiveException.h"

#include <vector>

// The flash loader's stored record, as the settings hand it back; what reads
// also writes and reads back the same.
ZYN_FUZZ_TARGET(flash_defaults)
{
    const std::vector<std::uint8_t> record(data, data + size);
    try
    {
        const CDefaults::Values values = CDefaults::Deserialize(record);
        if (!(CDefaults::Deserialize(CDefaults::Serialize(values)) == values))
            __builtin_trap();
    }
    catch (const CArchiveException&)
    {
    }
}
