#pragma once

#include "app/help/HelpIndex.h"
#include "app/help/HelpViewer.h"
#include "platform/CString.h"

#include <QPointer>

#include <cstdint>
#include <memory>

class QDialog;
class QLineEdit;
class QLabel;
class QTreeWidget;
class QWidget;

// One help request of the application.
struct HelpRequest
{
    unsigned command = 0;   // the help command (HelpAssistDlg::HH_...)
    std::uint32_t data = 0; // the context id of a context request
    bool inHouse = false;
    CString app = "plen";
    CString asic;
    CString indexFile;      // the command line's "helpindex:" name, may be empty
    bool assistant = false; // the command line's "helpassist"
};

// Every help request of the application ends here: the request is looked up
// in the help index and the topic it leads to is shown. In "helpassist" runs
// a modeless assistant shows each request instead and lets a help author
// browse topics and add, change, delete and save links.
//
// One object per process, made by the first request; its window exists while
// the assistant is shown.
class HelpAssistDlg
{
public:
    // Help commands.
    static constexpr unsigned HH_DISPLAY_TOPIC = 0;
    static constexpr unsigned HH_DISPLAY_TOC = 1;
    static constexpr unsigned HH_HELP_CONTEXT = 15;

    // Dialog and control ids (stored help indexes name the dialog by its id).
    static constexpr int kDialogId = 268;
    static constexpr int kLinkList = 288;
    static constexpr int kUrlText = 289;
    static constexpr int kIndexText = 290;
    static constexpr int kAddUpdateButton = 291;
    static constexpr int kAppText = 292;
    static constexpr int kFileText = 293;
    static constexpr int kModeText = 301;
    static constexpr int kAsicText = 303;
    static constexpr int kShowPageButton = 3;
    static constexpr int kDeleteButton = 32772;
    static constexpr int kSaveButton = 1;
    static constexpr int kCloseButton = 2;
    static constexpr int kTopLevelText = 445;
    static constexpr int kRequestText = 467;

    static constexpr const char* kDefaultIndexFile = "zynplen.hix";
    static constexpr const char* kWindowSuffix = ">$Global_win";
    static constexpr const char* kPlacementSection = "HelpAssist";
    static constexpr const char* kPlacementKey = "WindowPos";
    static constexpr std::uint32_t kNavigationTimeoutMs = 3000;

    // Looks `request` up and shows what it leads to; `mainWindow` owns the
    // assistant window.
    static void HandleRequest(const HelpRequest& request, QWidget* mainWindow);

    // The process-wide object (null before the first request).
    static HelpAssistDlg* Get();
    // Ends the object and its window (process end; tests).
    static void DestroyInstance();
    // The folder the index and the help files are taken from, for objects
    // made from now on; empty: the executable's folder.
    static void SetProgramFolder(const CString& folder);

    ~HelpAssistDlg();
    HelpAssistDlg(const HelpAssistDlg&) = delete;
    HelpAssistDlg& operator=(const HelpAssistDlg&) = delete;

    HelpIndex& Index() { return m_index; }
    HelpViewer& Viewer() { return m_viewer; }
    const CString& TopLevelFile() const { return m_topLevelFile; }
    const CString& IndexFileName() const { return m_indexFileName; }
    // The assistant window, null while not shown.
    QDialog* Window() const;

    // The assistant's commands.
    void ShowHelpPage();
    void AddUpdateLink();
    void DeleteLink();
    void SaveChanges();
    void CloseWindow();
    void OnLinkSelected();
    // A navigation reported by the help window ("…\file::url").
    void OnNavigated(const CString& url);

private:
    HelpAssistDlg(CString programFolder, CString indexFileName);

    void Request(const HelpRequest& request, QWidget* mainWindow);
    void OpenTopLevelWindow();
    void Navigate(const CString& file, const CString& url);
    void ShowRequest(const HelpRequest& request, QWidget* mainWindow);
    void CreateAssistantWindow(QWidget* mainWindow);
    void FillList();
    void SelectRow(int row);
    void SelectMatching(const HelpIndexEntry& entry);
    void ShowEntry(const HelpIndexEntry& entry);
    HelpIndexEntry ReadEntry() const;
    int FirstSelectedRow() const;

    CString m_programFolder;
    CString m_indexFileName;
    CString m_topLevelFile;
    HelpIndex m_index;
    HelpViewer m_viewer;
    std::uint8_t m_navigationComplete = 0;

    QPointer<QDialog> m_window;
    QLabel* m_topLevel = nullptr;
    QLabel* m_request = nullptr;
    QTreeWidget* m_list = nullptr;
    QLineEdit* m_indexEdit = nullptr;
    QLineEdit* m_appEdit = nullptr;
    QLineEdit* m_modeEdit = nullptr;
    QLineEdit* m_asicEdit = nullptr;
    QLineEdit* m_fileEdit = nullptr;
    QLineEdit* m_urlEdit = nullptr;
};
