#pragma once

#include "platform/CString.h"

#include <vector>

class ProjectTreeListener;
class QVTool;

// The process-wide list of the pages each tool shows under its item in the
// tool tree: per tool, the listener told of a selection and the page names in
// registration order. The tool tree reads it; the changed flag tells it to
// rebuild the tool's page items.
struct GuiPageRecord
{
    bool changed = true;
    QVTool* key = nullptr;
    ProjectTreeListener* listener = nullptr;
    std::vector<CString> names;
};

// False when the tool already has a record.
bool RegisterPageListener(QVTool* tool, ProjectTreeListener* listener);
// False when there is none; otherwise the record goes and the tool tree is
// refreshed for the tool.
bool UnregisterPageListener(QVTool* tool);
// False without a record; the name is appended (a name may appear twice).
bool AddPageName(QVTool* tool, const CString& name);
// False without a record; the first occurrence goes.
bool RemovePageName(QVTool* tool, const CString& name);
// The record of the tool, or null.
GuiPageRecord* FindPageRecord(QVTool* tool);
// The name at `index`, or "".
CString GetPageName(const GuiPageRecord& record, int index);
// At exit: every record goes.
void FreePageRegistry();
