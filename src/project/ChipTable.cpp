#include "project/ChipTable.h"

#include "project/IProjectHost.h"

#include <array>

namespace
{
constexpr std::array<const char*, ChipTable::kChipCount> kNames{
    "RZT8555", "RZT8585", "RZT8588", "RZT8885", "RZT3555", "RZT7535",   "RZT7538",   "RZT3375",
    "RZT3975", "RZT3978", "KQZ3455", "KQZ3458", "KQZ3451", "KQZ3454",   "KQZ3452",   "KQZ4955",
    "KQZ4958", "RZT9938", "RZT9933", "RZT9938HV", "RZT9933HV", "KQZ7975", "QUOR4938",
};

bool EqualNoCase(const char* a, const char* b)
{
    // ASCII folding only: chip names are ASCII and the user's locale must not matter.
    for (;; ++a, ++b)
    {
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<char>(cb - 'a' + 'A');
        if (ca != cb)
            return false;
        if (!ca)
            return true;
    }
}

int Find(const char* name)
{
    if (!name)
        return 0;
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (EqualNoCase(kNames[i], name))
            return static_cast<int>(i) + 1;
    return 0;
}
} // namespace

namespace ChipTable
{
const char* GetName(int index)
{
    if (index < 1 || index > kChipCount)
        return "";
    return kNames[static_cast<std::size_t>(index - 1)];
}

int LookupIndex(const char* name)
{
    const int index = Find(name);
    return index ? index : 1;
}

bool IsKnown(const char* name)
{
    return Find(name) != 0;
}
} // namespace ChipTable

int AsicNameToIndex(const char* name)
{
    if (ChipTable::IsKnown(name))
        return ChipTable::LookupIndex(name);
    if (name && *name)
        zyn::WriteErrorLog(CString("Unknown chip \"") + name + "\": read as " + ChipTable::GetName(1));
    return 1;
}
