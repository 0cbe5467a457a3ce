#pragma once

#include "platform/CString.h"

#include <vector>

class ButtonWidget;

// The process-wide table of button actions: a layout button runs the
// handler whose name equals its `action` without regard to case. The
// projector-control tool installs its built-in commands here.
namespace ButtonCommands
{
using Handler = void (*)(ButtonWidget& button);

struct Entry
{
    const char* name;
    Handler handler;
};

// Replaces the table; the entries are read up to the first without name or
// handler. The names must outlive the table (string literals).
void Install(const Entry* entries);
// The handler for the action; null when none matches.
Handler Find(const CString& action);
} // namespace ButtonCommands
