#include "FuzzTarget.h"

#include "projector/batch/BatchFileBytes.h"

#include <sstream>
#include <string>

// The write-line bytes of a batch file's text.
ZYN_FUZZ_TARGET(batch_bytes)
{
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    try
    {
        BatchFileBytes::ConvertLines(lines, "fuzz", 1u << 20);
    }
    catch (const CString&)
    {
        // Too many bytes or an over-long write line.
    }
}
