#include "flash/loader/RememberedChoicesWrite.h"

#include "platform/CString.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

bool WriteRememberedChoices(zyn::Profile& settings, const char* section, const char* key, const void* data,
                            std::size_t size, ChoicesSave save)
{
    if (settings.WriteProfileBinary(section, key, data, size))
        return true;
    const std::string why = settings.LastWriteError();
    if (!why.empty() && save == ChoicesSave::OnTheWayOut)
        return false;
    CString text = CString::Formatted("Error: Can't write the value \"%s\" of section \"%s\"", key, section);
    text += why.empty() ? CString(".") : CString::Formatted(" to %s: %s.", settings.FileName().c_str(), why.c_str());
    zyn::AfxMessageBox(text.GetString(), zyn::MB_OK | zyn::MB_ICONERROR);
    return false;
}
