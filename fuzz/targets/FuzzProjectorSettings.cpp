#include "FuzzTarget.h"

#include "layout/fields/FieldArchive.h"
#include "layout/fields/FieldList.h"
#include "persist/archive/CArchive.h"
#include "persist/archive/CArchiveException.h"

#include <sstream>
#include <string>

// A ".projectorsettings" file: the stored field list read into a list of its
// own (the process-wide one stays untouched), then stored and read again:
// every value the load made must be written in a form that reads back.
ZYN_FUZZ_TARGET(projector_settings)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    FieldList fields;
    try
    {
        CArchive archive(in, "fuzz.projectorsettings");
        fields.Serialize(archive);
    }
    catch (const CArchiveException&)
    {
    }
    std::ostringstream out;
    {
        CArchive archive(out, "fuzz.projectorsettings");
        fields.Serialize(archive);
        archive.Close();
    }
    // What was stored reads back as the same fields.
    std::istringstream again(out.str());
    CArchive archive(again, "fuzz.projectorsettings");
    FieldList back;
    back.Serialize(archive);
    if (back.GetCount() != fields.GetCount())
        __builtin_trap();
}
