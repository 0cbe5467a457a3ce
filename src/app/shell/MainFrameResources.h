#pragma once

#include "platform/CString.h"
#include "platform/gui/AccelTable.h"
#include "platform/gui/MenuModel.h"

#include <cstdint>
#include <string>
#include <vector>

// The main frame's numeric ids and its resources (menu 128, toolbar 128,
// accelerator table 128, the string table's prompts and tool tips). The ids
// are the ones stored help indexes and the tools' command tables use.
namespace mainframe
{
// Bars.
inline constexpr std::uint32_t kProjectBarId = 225;
inline constexpr std::uint32_t kOutputBarId = 227;
inline constexpr std::uint32_t kToolBarId = 0xE800; // 59392, "Standard"
inline constexpr std::uint32_t kStatusBarId = 59393;
// The bar the View menu lists under a fixed label of its own.
inline constexpr std::uint32_t kNamedBarId = 1000;

// Status-bar indicators.
inline constexpr std::uint32_t kIndicatorCaps = 0xE701;
inline constexpr std::uint32_t kIndicatorNum = 0xE702;
inline constexpr std::uint32_t kIndicatorScroll = 0xE703;

// Commands.
enum Command : std::uint32_t
{
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_PRINT = 57607,
    ID_FILE_MRU_FIRST = 57616,
    ID_FILE_MRU_LAST = 57631,
    ID_EDIT_CLEAR = 57632,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_FIND = 57636,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_SELECT_ALL = 57642,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_WINDOW_ARRANGE = 57649,
    ID_WINDOW_CASCADE = 57650,
    ID_WINDOW_TILE_HORZ = 57651,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP_FINDER = 57667,
    ID_CONTEXT_HELP = 57669,
    ID_HELP = 57670,
    ID_DEFAULT_HELP = 57671,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_OUTPUT_CLEAR = 32769,
    ID_TOOL_SAVE = 32775,
    ID_TOOL_SAVE_ALL = 32776,
    ID_PREFERENCES = 32778,
    ID_TOOL_COMMAND_32782 = 32782,
    ID_CREDITS = 32788,
    ID_LOG_TOGGLE = 32789,
    ID_HEX_DEC_TOGGLE = 32790,
    ID_TOOL_COMMAND_32792 = 32792,
    ID_TOOL_COMMAND_32793 = 32793,
    ID_CLOSE_ALL = 32794,
    ID_CLOSE = 32795,
    ID_OUTPUT_REVIEW = 32797,
    ID_OUTPUT_COPY_ALL = 32798,
    ID_LOG_VIEW = 32805,
    ID_LOG_EMPTY = 32807,
    ID_LOG_TOGGLE_LOGGING = 32808,
    ID_TOOL_COMMAND_32830 = 32830,
    ID_OPEN_SOURCE_INFO = 32833,
};

// The message pane's idle text.
inline constexpr const char* kIdleMessage = "Ready";
inline constexpr const char* kFrameTitle = "ZYN Quillane(TM) Plen";
// The File menu's recent-file entry while the list is empty.
inline constexpr const char* kRecentFilePlaceholder = "Recent &File";

// Toolbar 128: command ids in button order, 0 for a separator.
const std::vector<std::uint32_t>& ToolBarButtons();

// Accelerator table 128.
const zyn::AccelTable& MainAccelerators();

// Menu 128: "&File", "&Edit", "&View" (third), "&Window", "&Help" (fifth).
zyn::MenuModel MainMenu();

// The letter a menu item's text is reached by from the keyboard: the one
// after its single '&' ("&&" shows an '&'), upper-cased; 0 for none.
char MenuLetterOf(const CString& text);
// `title` (a bar's name) as the text of a menu item, reached by its first
// letter or digit that no other item of the menu has: `taken` holds the
// menu's letters so far and gains the one given. An '&' in the title is
// shown as such.
CString WithOwnMenuLetter(const CString& title, std::string& taken);

// The string-table entry of a command id: "prompt\ntip"; empty when none.
CString CommandString(std::uint32_t id);
// The status-bar prompt (text before '\n') and the tool tip (text after it).
CString CommandPrompt(std::uint32_t id);
CString CommandToolTip(std::uint32_t id);
} // namespace mainframe
