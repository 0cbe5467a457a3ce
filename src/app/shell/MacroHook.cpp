#include "app/shell/MacroHook.h"

#include "app/shell/ModuleDirectory.h"

#include <dlfcn.h>

MacroHook::Loader MacroHook::SystemLoader()
{
    Loader loader;
    loader.open = [](const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); };
    loader.symbol = [](void* handle, const char* symbol) { return dlsym(handle, symbol); };
    loader.close = [](void* handle) { dlclose(handle); };
    return loader;
}

std::string MacroHook::DefaultPath()
{
    // Never the working folder or the library search path: whatever lies
    // there would run inside the suite.
    const CString folder = GetModuleDirectory();
    return folder.IsEmpty() ? std::string() : folder.str() + "libMacroHook.so";
}

MacroHook::~MacroHook()
{
    Unload();
}

bool MacroHook::Load(const std::string& path, Loader loader)
{
    Unload();
    // A bare name would make the loader search the library path.
    if (!loader.open || !loader.symbol || !loader.close || path.find('/') == std::string::npos)
        return false;
    void* handle = loader.open(path);
    if (!handle)
        return false;
    auto entry = [&](const char* name) { return reinterpret_cast<EntryPoint>(loader.symbol(handle, name)); };
    m_play = entry("Play");
    m_stop = entry("Stop");
    m_record = entry("Record");
    m_getState = entry("GetState");
    m_loader = std::move(loader);
    m_handle = handle;
    if (!m_play || !m_stop || !m_record || !m_getState)
    {
        Unload();
        return false;
    }
    return true;
}

void MacroHook::Unload()
{
    if (m_handle && m_loader.close)
        m_loader.close(m_handle);
    m_handle = nullptr;
    m_play = m_stop = m_record = m_getState = nullptr;
}

void MacroHook::Stop() const
{
    if (m_handle && m_stop)
        m_stop();
}
