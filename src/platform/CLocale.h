#pragma once

#include <locale.h>

namespace zyn
{
// The "C" locale object, created once. Qt switches the process locale to the
// user's (a German desktop writes 1,5), so any code that prints or parses
// numbers for files, the wire or the expression language uses this one.
locale_t CLocale();

// Switches the calling thread to the "C" locale for its lifetime, so printf
// family calls inside write a '.' decimal point whatever the process locale.
class ScopedCLocale
{
public:
    ScopedCLocale();
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous;
};
} // namespace zyn
