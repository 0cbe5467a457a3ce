#pragma once

#include "platform/CString.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QFileDialog;
class QLineEdit;
class QPushButton;

// Lets the user pick a folder, starting at an initial folder, optionally
// below a root, under a title. The dialog's own folder making is off; a
// "&New Folder..." button of ours asks for the name, checks it, makes the
// folder and selects it.
class CBrowseForFolder
{
public:
    static constexpr int kNewFolderButtonId = 1999;

    explicit CBrowseForFolder(QWidget* owner = nullptr);
    virtual ~CBrowseForFolder();
    CBrowseForFolder(const CBrowseForFolder&) = delete;
    CBrowseForFolder& operator=(const CBrowseForFolder&) = delete;

    // True when a folder was chosen: it is then in m_strPath.
    virtual bool DoModal();
    // The dialog is ready: adds the new-folder button and goes to the
    // initial folder.
    virtual void OnInitialized(QFileDialog& dialog);
    // True when `path` exists and is a folder.
    virtual bool IsFolder(const CString& path);

    // The new-folder button: checks the current folder, asks for a name and
    // makes the folder. Answers the folder made or selected, or empty.
    CString OnNewFolder();
    // Makes `name` (trimmed) in `folder`; an existing folder is just taken.
    // A failure is reported with the system's reason; answers empty then.
    static CString CreateFolder(const CString& folder, const CString& name);

    // Asks for a new folder's name (default: the "Create New Folder" dialog);
    // nothing when the user cancelled. Tests replace it.
    using NameAsker = std::function<std::optional<CString>(const CString& currentFolder)>;
    void SetNameAsker(NameAsker asker) { m_askName = std::move(asker); }

    // Picks the initial folder, the status of the OK button and the current
    // folder (what the dialog shows); used by DoModal and by tests.
    void OnSelectionChanged(const CString& path);
    bool IsOkEnabled() const { return m_okEnabled; }
    // Whether `path` may be chosen under the root.
    bool IsInsideRoot(const CString& path) const;

    CString m_strPath;        // the chosen folder
    CString m_strRoot;        // empty: no root
    CString m_strInitial;     // the folder shown first
    CString m_strTitle;       // empty: none
    int m_iImage = -1;        // no folder images here
    CString m_strCurrent;     // the folder shown now
    CString m_strDisplayName; // the chosen folder's name

private:
    QPointer<QWidget> m_owner;
    QPointer<QFileDialog> m_dialog;
    NameAsker m_askName;
    bool m_okEnabled = false;
};

// Asks for a new folder's name, showing the folder it is made in.
class CNewFolderDlg : public QDialog
{
public:
    static constexpr int kDialogId = 9070;
    static constexpr int kNameId = 9071;
    static constexpr int kFolderId = 9072;

    CNewFolderDlg(QWidget* parent, const CString& currentFolder);

    // The message for an unusable name, or empty when it may be used.
    static CString ValidateName(const CString& name);

    CString Name() const;
    QLineEdit* NameEdit() const { return m_name; }
    // Checks the name first: an unusable one is reported and the dialog stays.
    void accept() override;

private:
    QLineEdit* m_name = nullptr;
};
