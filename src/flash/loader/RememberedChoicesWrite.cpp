#include "flash/loader/RememberedChoicesWrite.h"

#include "platform/CString.h"
#include "platform/MessageBoxService.h"
#include "platform/Profile.h"

bool WriteRememberedChoices(zyn::Profile& settings, const char* section, const char* key, const void* data,
                            std::size_t size)
{
    if (settings.WriteProfileBinary(section, key, data, size))
        return true;
    if (settings.LastWriteError().empty())
        zyn::AfxMessageBox(
            CString::Formatted("Error: Can't write the value \"%s\" of section \"%s\".", key, section)
                .GetString(),
            zyn::MB_OK | zyn::MB_ICONERROR);
    return false;
}
