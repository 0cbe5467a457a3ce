#pragma once

#include "layout/fields/IFieldFunctions.h"
#include "platform/CString.h"
#include "values/Value.h"

#include <span>
#include <vector>

class QVProject;

// The built-in functions that panel and command expressions can call.
namespace FieldFunctions
{
// `calledAs` is the name as the expression spelt it: some functions put it in
// front of their messages. Errors are CString texts thrown by value.
using Function = Value (*)(const CString& calledAs, const std::vector<Value>& arguments);

struct Entry
{
    const char* name;
    Function function;
};

// Every built-in name, in the order a call's name is matched against them
// (without regard to case).
std::span<const Entry> Table();

// The table as the function library of panel and command expressions: a
// call's name is matched against it without regard to case.
IFieldFunctions& Library();

// Installs Library() for the panels' own expressions (list, values and
// disable expressions of their widgets). Done before panels are loaded.
void InstallForPanels();

// The open project the file, power-chip and temperature functions work in:
// the host's, or null without host or project.
QVProject* CurrentProject();

// Puts `project` (null: no project) in the host's place for its lifetime, so
// the functions can run without a shell. Overrides nest.
class ProjectOverride
{
public:
    explicit ProjectOverride(QVProject* project);
    ~ProjectOverride();
    ProjectOverride(const ProjectOverride&) = delete;
    ProjectOverride& operator=(const ProjectOverride&) = delete;

private:
    bool m_previousActive;
    QVProject* m_previousProject;
};
} // namespace FieldFunctions
