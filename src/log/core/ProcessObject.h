#pragma once

#include "log/core/ExitCleanup.h"

#include <memory>
#include <utility>

namespace zyn
{
// The one process-wide object of type T (the panel field list, the command
// consumer, the image windows' template) with exactly one owner: it is made on
// first use and deleted by Reset, either when its user asks or from the exit
// clean-ups, never by the C++ runtime.
//
// A function-local static unique_ptr does not do: the runtime destroys it at
// its own place in the exit order, which depends on whether the clean-up list
// was hooked before or after that static was first touched. The object was
// then deleted ahead of the clean-ups that still used it, or again after them,
// and a program that ran several panels in one process crashed at exit.
template <class T>
class ProcessObject
{
public:
    // The object, or null when none is made.
    static T* Get() noexcept { return Slot().get(); }

    // The object, made by `make` (answering a std::unique_ptr<T>) when there
    // is none. It joins the exit clean-ups each time it is made after they
    // ran, so it is deleted once however often the list is run.
    template <class Make>
    static T& GetOrMake(Make&& make)
    {
        std::unique_ptr<T>& slot = Slot();
        if (!slot)
        {
            slot = std::forward<Make>(make)();
            if (!Registered())
            {
                Registered() = true;
                RegisterExitCleanup(
                    []
                    {
                        Registered() = false;
                        Reset();
                    });
            }
        }
        return *slot;
    }

    static T& GetOrMake()
    {
        return GetOrMake([] { return std::make_unique<T>(); });
    }

    // Deletes the object. The slot is empty while its destructor runs, so a
    // destructor that asks for the object finds none rather than itself.
    static void Reset() { Slot().reset(); }

private:
    // Storage the runtime never destroys: the union's destructor leaves the
    // member alone, so Reset is the only way the object goes.
    union Storage
    {
        Storage() : slot() {}
        ~Storage() {}
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;
        std::unique_ptr<T> slot;
    };

    static std::unique_ptr<T>& Slot() noexcept
    {
        static Storage storage;
        return storage.slot;
    }

    static bool& Registered() noexcept
    {
        static bool registered = false;
        return registered;
    }
};
} // namespace zyn
