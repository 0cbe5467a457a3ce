#include "layout/fields/IFieldFunctions.h"

namespace
{
IFieldFunctions*& InstalledSlot()
{
    static IFieldFunctions* installed = nullptr;
    return installed;
}
} // namespace

IFieldFunctions* GetFieldFunctions()
{
    return InstalledSlot();
}

void SetFieldFunctions(IFieldFunctions* functions)
{
    InstalledSlot() = functions;
}
