#pragma once

#include "platform/CString.h"

#include <functional>
#include <memory>

class QVTool;

// The classes tools can be created from by name. Tool modules register their
// class from a function the program's main calls: a registering static object
// inside a static library would be dropped by the linker, because nothing
// refers to it.
class ToolRegistry
{
public:
    using Factory = std::function<std::unique_ptr<QVTool>()>;

    struct ToolClass
    {
        CString className;
        Factory create;
    };

    // A later registration under the same name replaces the earlier one.
    static void Register(const CString& className, Factory create);
    // False when there was none.
    static bool Unregister(const CString& className);
    // The class of exactly this name (case-sensitive), or null.
    static const ToolClass* Find(const CString& className);
};

// Registers a class for the lifetime of this object (tests, plug-ins).
class ScopedToolClass
{
public:
    ScopedToolClass(const CString& className, ToolRegistry::Factory create);
    ~ScopedToolClass();
    ScopedToolClass(const ScopedToolClass&) = delete;
    ScopedToolClass& operator=(const ScopedToolClass&) = delete;

private:
    CString m_className;
};
