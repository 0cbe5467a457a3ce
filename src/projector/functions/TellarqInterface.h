#pragma once

#include "platform/CString.h"

// What the temperature conversion of the KQZ797x chips asks of the "Tellarq"
// tool, a tool of the suite that is not part of this program. The tool hands
// this interface out under the name "TellarqToolInterface2"
// (QVTool::GetToolInterface answers it as a void pointer made from an
// ITellarqInterface2 pointer); everything else about it is its own.
class ITable
{
public:
    virtual ~ITable() = default;
    // The table's file, relative to the project folder.
    virtual CString GetFileName() const = 0;
};

class ITellarqInterface2
{
public:
    static constexpr const char* kInterfaceName = "TellarqToolInterface2";
    static constexpr const char* kToolName = "Tellarq";

    virtual ~ITellarqInterface2() = default;
    // The table of that name, or null; the caller owns and deletes it.
    virtual ITable* GetTable(const char* name, int flags) = 0;
};
