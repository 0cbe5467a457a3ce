#include "FuzzTarget.h"

#include "projector/functions/UmbrixTables.h"

#include <string>

// A curve file's text, then both tables in one of the gain encodings.
ZYN_FUZZ_TARGET(umbrix_curve)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        const int mode = size ? data[0] % 8 : UmbrixTables::kDefaultMode;
        UmbrixTables::Compute(UmbrixTables::ParseCurve(text, "fuzz"), mode);
    }
    catch (const CString&)
    {
        // A refused curve is a result too.
    }
}
