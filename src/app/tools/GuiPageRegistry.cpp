#include "app/tools/GuiPageRegistry.h"

#include "app/tools/Helper.h"

#include <algorithm>
#include <map>
#include <memory>

namespace
{
using Registry = std::map<QVTool*, std::unique_ptr<GuiPageRecord>>;

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace

bool RegisterPageListener(QVTool* tool, ProjectTreeListener* listener)
{
    Registry& registry = TheRegistry();
    if (registry.count(tool) != 0)
        return false;
    auto record = std::make_unique<GuiPageRecord>();
    record->key = tool;
    record->listener = listener;
    registry.emplace(tool, std::move(record));
    return true;
}

bool UnregisterPageListener(QVTool* tool)
{
    Registry& registry = TheRegistry();
    const auto it = registry.find(tool);
    if (it == registry.end())
        return false;
    registry.erase(it);
    if (Helper* helper = GetHelper())
        helper->UpdateToolTree(tool, nullptr, true);
    return true;
}

bool AddPageName(QVTool* tool, const CString& name)
{
    GuiPageRecord* record = FindPageRecord(tool);
    if (!record)
        return false;
    record->names.push_back(name);
    record->changed = true;
    return true;
}

bool RemovePageName(QVTool* tool, const CString& name)
{
    GuiPageRecord* record = FindPageRecord(tool);
    if (!record)
        return false;
    const auto it = std::find(record->names.begin(), record->names.end(), name);
    if (it != record->names.end())
        record->names.erase(it);
    record->changed = true;
    return true;
}

GuiPageRecord* FindPageRecord(QVTool* tool)
{
    Registry& registry = TheRegistry();
    const auto it = registry.find(tool);
    return it == registry.end() ? nullptr : it->second.get();
}

CString GetPageName(const GuiPageRecord& record, int index)
{
    if (index < 0 || index >= static_cast<int>(record.names.size()))
        return CString();
    return record.names[static_cast<std::size_t>(index)];
}

void FreePageRegistry()
{
    TheRegistry().clear();
}
