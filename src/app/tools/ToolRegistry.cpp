#include "app/tools/ToolRegistry.h"

#include "app/tools/QVTool.h"

#include <list>
#include <mutex>

namespace
{
struct Registry
{
    std::mutex mutex;
    // A list keeps ToolClass addresses stable while classes come and go.
    std::list<ToolRegistry::ToolClass> classes;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace

void ToolRegistry::Register(const CString& className, Factory create)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (ToolClass& entry : registry.classes)
    {
        if (entry.className == className)
        {
            entry.create = std::move(create);
            return;
        }
    }
    registry.classes.push_back({className, std::move(create)});
}

bool ToolRegistry::Unregister(const CString& className)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.classes.begin(); it != registry.classes.end(); ++it)
    {
        if (it->className == className)
        {
            registry.classes.erase(it);
            return true;
        }
    }
    return false;
}

const ToolRegistry::ToolClass* ToolRegistry::Find(const CString& className)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const ToolClass& entry : registry.classes)
        if (entry.className == className)
            return &entry;
    return nullptr;
}

ScopedToolClass::ScopedToolClass(const CString& className, ToolRegistry::Factory create)
    : m_className(className)
{
    ToolRegistry::Register(className, std::move(create));
}

ScopedToolClass::~ScopedToolClass()
{
    ToolRegistry::Unregister(m_className);
}
