#pragma once

#include "platform/CString.h"

namespace zyn
{
// Hands a file to the desktop to open with its associated program. Tests put
// a recording opener in place so nothing is launched.
class Opener
{
public:
    virtual ~Opener() = default;
    // False when the desktop refused.
    virtual bool Open(const CString& path) = 0;
};

// The process-wide opener: the desktop's unless overridden.
Opener& GetOpener();

// Makes `opener` the process-wide one for the lifetime of this object.
class OpenerOverride
{
public:
    explicit OpenerOverride(Opener& opener);
    ~OpenerOverride();
    OpenerOverride(const OpenerOverride&) = delete;
    OpenerOverride& operator=(const OpenerOverride&) = delete;

private:
    Opener* m_previous;
};
} // namespace zyn
