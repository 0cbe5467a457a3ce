#include "app/shell/MainFrameResources.h"

#include <cctype>
#include <map>
#include <string>

namespace mainframe
{
const std::vector<std::uint32_t>& ToolBarButtons()
{
    static const std::vector<std::uint32_t> buttons{
        ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE,  0, ID_LOG_TOGGLE, 0, ID_HEX_DEC_TOGGLE,
        0,           ID_APP_ABOUT, ID_CONTEXT_HELP};
    return buttons;
}

const zyn::AccelTable& MainAccelerators()
{
    using QK = QKeySequence;
    static const zyn::AccelTable table{
        {QK(Qt::SHIFT | Qt::Key_F1), ID_CONTEXT_HELP},
        {QK(Qt::CTRL | Qt::Key_C), ID_EDIT_COPY},
        {QK(Qt::CTRL | Qt::Key_Insert), ID_EDIT_COPY},
        {QK(Qt::CTRL | Qt::Key_X), ID_EDIT_CUT},
        {QK(Qt::SHIFT | Qt::Key_Delete), ID_EDIT_CUT},
        {QK(Qt::CTRL | Qt::Key_V), ID_EDIT_PASTE},
        {QK(Qt::SHIFT | Qt::Key_Insert), ID_EDIT_PASTE},
        {QK(Qt::CTRL | Qt::Key_Y), ID_EDIT_REDO},
        {QK(Qt::CTRL | Qt::Key_A), ID_EDIT_SELECT_ALL},
        {QK(Qt::CTRL | Qt::Key_Z), ID_EDIT_UNDO},
        {QK(Qt::ALT | Qt::Key_Backspace), ID_EDIT_UNDO},
        {QK(Qt::Key_Delete), ID_EDIT_CLEAR},
        {QK(Qt::Key_F3), ID_EDIT_FIND},
        {QK(Qt::CTRL | Qt::Key_Delete), ID_OUTPUT_CLEAR},
        {QK(Qt::SHIFT | Qt::CTRL | Qt::Key_C), ID_OUTPUT_COPY_ALL},
        {QK(Qt::CTRL | Qt::Key_R), ID_OUTPUT_REVIEW},
        {QK(Qt::SHIFT | Qt::CTRL | Qt::Key_Delete), ID_LOG_EMPTY},
        {QK(Qt::CTRL | Qt::Key_L), ID_LOG_TOGGLE_LOGGING},
        {QK(Qt::SHIFT | Qt::CTRL | Qt::Key_R), ID_LOG_VIEW},
        {QK(Qt::Key_F6), ID_NEXT_PANE},
        {QK(Qt::SHIFT | Qt::Key_F6), ID_PREV_PANE},
        {QK(Qt::CTRL | Qt::Key_N), ID_FILE_NEW},
        {QK(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN},
        {QK(Qt::CTRL | Qt::Key_P), ID_FILE_PRINT},
        {QK(Qt::CTRL | Qt::Key_S), ID_TOOL_SAVE},
        {QK(Qt::Key_F12), ID_TOOL_SAVE_ALL},
        {QK(Qt::Key_F2), ID_TOOL_COMMAND_32830},
        {QK(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_P), ID_TOOL_COMMAND_32793},
        {QK(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_M), ID_TOOL_COMMAND_32792},
        {QK(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_T), ID_TOOL_COMMAND_32782},
    };
    return table;
}

zyn::MenuModel MainMenu()
{
    using zyn::MenuItem;
    const auto cmd = [](std::uint32_t id, const char* text) { return MenuItem::Command(id, text); };
    const MenuItem sep = MenuItem::Separator();
    return zyn::MenuModel({
        // No part of the suite makes a new document, so File has no "New".
        MenuItem::Popup("&File", {cmd(ID_FILE_OPEN, "&Open...\tCtrl+O"),
                                  cmd(ID_CLOSE, "&Close"), cmd(ID_CLOSE_ALL, "Close A&ll"), sep,
                                  cmd(ID_TOOL_SAVE, "&Save\tCtrl+S"), cmd(ID_TOOL_SAVE_ALL, "Save &All\tF12"),
                                  sep, cmd(ID_FILE_PRINT, "&Print...\tCtrl+P"), sep,
                                  cmd(ID_FILE_MRU_FIRST, kRecentFilePlaceholder), sep,
                                  cmd(ID_APP_EXIT, "E&xit")}),
        MenuItem::Popup("&Edit", {cmd(ID_EDIT_UNDO, "&Undo\tCtrl+Z"), cmd(ID_EDIT_REDO, "&Redo\tCtrl+Y"), sep,
                                  cmd(ID_EDIT_CUT, "Cu&t\tCtrl+X"), cmd(ID_EDIT_COPY, "&Copy\tCtrl+C"),
                                  cmd(ID_EDIT_PASTE, "&Paste\tCtrl+V"), cmd(ID_EDIT_CLEAR, "&Delete\tDel"),
                                  cmd(ID_EDIT_SELECT_ALL, "Select &All\tCtrl+A"), sep,
                                  cmd(ID_EDIT_FIND, "&Find...\tF3"), sep, cmd(ID_PREFERENCES, "Pr&eferences...")}),
        MenuItem::Popup(
            "&View", {cmd(kOutputBarId, "&Output"),
                      MenuItem::Popup("Output &Window", {cmd(ID_OUTPUT_CLEAR, "Cl&ear\tCtrl+Del"),
                                                         cmd(ID_OUTPUT_COPY_ALL, "Copy A&ll\tShift+Ctrl+C"),
                                                         cmd(ID_OUTPUT_REVIEW, "&Review\tCtrl+R")}),
                      MenuItem::Popup("&Log File", {cmd(ID_LOG_VIEW, "&View\tShift+Ctrl+R"),
                                                    cmd(ID_LOG_EMPTY, "&Empty\tShift+Ctrl+Del"),
                                                    cmd(ID_LOG_TOGGLE_LOGGING, "&Toggle logging\tCtrl+L")}),
                      sep, cmd(kToolBarId, "&Standard")}),
        MenuItem::Popup("&Window", {cmd(ID_WINDOW_CASCADE, "&Cascade"), cmd(ID_WINDOW_TILE_HORZ, "&Tile")}),
        MenuItem::Popup("&Help", {cmd(ID_HELP_FINDER, "&Help Topics"), sep, cmd(ID_CREDITS, "&Credits..."),
                                  cmd(ID_OPEN_SOURCE_INFO, "&Open Source Software Information..."),
                                  cmd(ID_APP_ABOUT, "&About ZYN Quillane(TM) Plen...")}),
    });
}

char MenuLetterOf(const CString& text)
{
    const std::string& bytes = text.str();
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    {
        if (bytes[i] != '&')
            continue;
        if (bytes[i + 1] != '&')
            return static_cast<char>(std::toupper(static_cast<unsigned char>(bytes[i + 1])));
        ++i; // a shown '&'
    }
    return 0;
}

CString WithOwnMenuLetter(const CString& title, std::string& taken)
{
    std::string text;
    for (const char c : title.str())
        text += c == '&' ? std::string("&&") : std::string(1, c);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '&')
        {
            ++i; // a shown '&' is no letter
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        const char letter = static_cast<char>(std::toupper(c));
        if (std::isalnum(c) && taken.find(letter) == std::string::npos)
        {
            taken += letter;
            text.insert(i, 1, '&');
            break;
        }
    }
    return CString(text.c_str());
}

CString CommandString(std::uint32_t id)
{
    static const std::map<std::uint32_t, const char*> strings{
        {ID_FILE_NEW, "Create a new project\nNew"},
        {ID_FILE_OPEN, "Open an existing project\nOpen"},
        {ID_FILE_PRINT, "Print the active document\nPrint"},
        {ID_EDIT_CLEAR, "Erase the selection\nErase"},
        {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
        {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
        {ID_EDIT_FIND, "Find the specified text\nFind"},
        {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
        {ID_EDIT_SELECT_ALL, "Select the entire document\nSelect All"},
        {ID_EDIT_UNDO, "Undo the last action\nUndo"},
        {ID_EDIT_REDO, "Redo the previously undone action\nRedo"},
        {ID_WINDOW_ARRANGE, "Arrange icons at the bottom of the window\nArrange Icons"},
        {ID_WINDOW_CASCADE, "Arrange windows so they overlap\nCascade Windows"},
        {ID_WINDOW_TILE_HORZ, "Arrange windows as non-overlapping tiles\nTile Windows"},
        {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
        {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
        {ID_HELP_FINDER, "List Help topics\nHelp Topics"},
        {ID_CONTEXT_HELP, "Display help for clicked on buttons, menus and windows\nHelp"},
        {ID_HELP, "Display help for current task or command\nHelp"},
        {ID_NEXT_PANE, "Switch to the next window pane\nNext Pane"},
        {ID_PREV_PANE, "Switch back to the previous window pane\nPrevious Pane"},
        {ID_OUTPUT_CLEAR, "Clear the active output pane\nClear Output"},
        {ID_TOOL_SAVE, "Save the active tool's data\nSave"},
        {ID_TOOL_SAVE_ALL, "Save the data of every tool\nSave All"},
        {ID_PREFERENCES, "Change the preferences\nPreferences"},
        {ID_CREDITS, "Show the program modules and their versions\nCredits"},
        {ID_LOG_TOGGLE, "Start or stop writing the output to the log file\nLog File"},
        {ID_HEX_DEC_TOGGLE, "Show numbers as hexadecimal or decimal\nHex/Decimal"},
        {ID_CLOSE_ALL, "Close all windows\nClose All"},
        {ID_CLOSE, "Close the active window\nClose"},
        {ID_OUTPUT_REVIEW, "Review the output of the active pane\nReview"},
        {ID_OUTPUT_COPY_ALL, "Copy the whole active output pane to the Clipboard\nCopy All"},
        {ID_LOG_VIEW, "Open the log file\nView Log File"},
        {ID_LOG_EMPTY, "Empty the log file\nEmpty Log File"},
        {ID_LOG_TOGGLE_LOGGING, "Start or stop logging\nToggle Logging"},
        {ID_OPEN_SOURCE_INFO, "Show the open source information\nOpen Source"},
        {kOutputBarId, "Show or hide the output bar\nToggle Output Bar"},
        {kToolBarId, "Show or hide the toolbar\nToggle ToolBar"},
        {kStatusBarId, "Show or hide the status bar\nToggle StatusBar"},
    };
    if (id >= ID_FILE_MRU_FIRST && id <= ID_FILE_MRU_LAST)
        return "Open this project";
    const auto it = strings.find(id);
    return it == strings.end() ? CString() : CString(it->second);
}

CString CommandPrompt(std::uint32_t id)
{
    const CString text = CommandString(id);
    const int newline = text.Find('\n');
    return newline < 0 ? text : text.Left(newline);
}

CString CommandToolTip(std::uint32_t id)
{
    const CString text = CommandString(id);
    const int newline = text.Find('\n');
    return newline < 0 ? CString() : text.Mid(newline + 1);
}
} // namespace mainframe
