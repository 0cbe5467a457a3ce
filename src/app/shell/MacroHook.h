#pragma once

#include <functional>
#include <string>

// The optional macro recorder: a library "libMacroHook.so" next to the
// executable with the entry points "Play", "Stop", "Record" and "GetState".
// It is bound only when all four are found; a library lacking one is unloaded
// again. The shell calls "Stop" once at exit.
class MacroHook
{
public:
    using EntryPoint = void (*)();

    // The dynamic-library calls, replaceable in tests.
    struct Loader
    {
        std::function<void*(const std::string& path)> open;
        std::function<void*(void* handle, const char* symbol)> symbol;
        std::function<void(void* handle)> close;
    };
    static Loader SystemLoader();

    // The one place the library is taken from: the executable's own folder.
    static std::string DefaultPath();

    MacroHook() = default;
    ~MacroHook();
    MacroHook(const MacroHook&) = delete;
    MacroHook& operator=(const MacroHook&) = delete;

    // True when the library loaded with all four entry points.
    bool Load(const std::string& path, Loader loader = SystemLoader());
    void Unload();
    bool IsBound() const { return m_handle != nullptr; }

    // Calls "Stop" when bound; its result is not read.
    void Stop() const;

private:
    Loader m_loader;
    void* m_handle = nullptr;
    EntryPoint m_play = nullptr;
    EntryPoint m_stop = nullptr;
    EntryPoint m_record = nullptr;
    EntryPoint m_getState = nullptr;
};
