#pragma once

#include "layout/widgets/ButtonCommands.h"
#include "platform/CString.h"

#include <functional>
#include <memory>

// The autolock test as its "alfdvt" button drives it: made on the first
// Run/Step, set up once, stepped, and deleted when it is over or reset.
class IAutolockTest
{
public:
    static constexpr int kRunning = 1;

    virtual ~IAutolockTest() = default;
    // 0 idle, 1 running, 2 waiting for visual confirmation.
    virtual int GetState() const = 0;
    // Reads the settings, creates the result files and loads the input;
    // false when any of it fails (the object is then deleted).
    virtual bool Init() = 0;
    // Runs from the test's position until it ends, pauses or stops; false
    // when the test is over (the object is then deleted).
    virtual bool RunStep() = 0;
};

// The built-in actions of layout buttons: browse, browsedir, refresh, write,
// read, reset, cancel and alfdvt (names matched without regard to case).
namespace BuiltInButtonCommands
{
inline constexpr const char* kAutolockChannel = "AlfDvt Status";
inline constexpr const char* kAutolockVersion = "1.1";
inline constexpr const char* kDefaultFolderTitle = "Choose a directory for storing test result files:";

// Points the process-wide button table at the built-in one.
void Install();
// The built-in table, ended by an entry without name.
const ButtonCommands::Entry* Table();

// Makes the autolock test object; without a factory Run/Step reports that
// the test could not be set up.
using AutolockTestFactory = std::function<std::unique_ptr<IAutolockTest>()>;
void SetAutolockTestFactory(AutolockTestFactory factory);
// The test object the button made, or null.
IAutolockTest* GetAutolockTest();
// Deletes it (the tool's end).
void DeleteAutolockTest();

// The file filter of a "browse" button's extension and description:
// "Log files (*.txt)|*.txt|All Files (*.*)|*.*||". `extension` comes back as
// the pattern it made ("*.txt").
CString BrowseFilter(const CString& description, CString& extension);
} // namespace BuiltInButtonCommands
