#pragma once

#include "log/streams/SilentStreamBuf.h"

// The disabled buffer: drops every character and every formatting request.
// Exactly one exists (GetNullStreamBuf); writers recognise it by identity and
// skip their work.
class NullStreamBuf final : public SilentStreamBuf
{
protected:
    std::streamsize xsputn(const char_type*, std::streamsize count) override { return count; }
};

// The one null buffer of the process.
NullStreamBuf& GetNullStreamBuf();
