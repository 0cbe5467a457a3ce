#include "FuzzTarget.h"

#include "flash/vesk/CVeskDefaults.h"
#include "persist/archive/CArchiveException.h"

#include <string>

// The small-projector loader's stored record, as the settings hand it back;
// what reads also writes and reads back the same.
ZYN_FUZZ_TARGET(flash_vesk_defaults)
{
    const std::string record(reinterpret_cast<const char*>(data), size);
    try
    {
        const CVeskDefaults::Values values = CVeskDefaults::FromBytes(record);
        if (!(CVeskDefaults::FromBytes(CVeskDefaults::ToBytes(values)) == values))
            __builtin_trap();
    }
    catch (const CArchiveException&)
    {
    }
}
