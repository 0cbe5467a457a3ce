#pragma once

#include "platform/CString.h"

class QWidget;

// The file and folder choices of projector control (recording, settings,
// batch files, the browse buttons): one service, so that tests answer them
// without a window and the product shows Qt's dialogs.
struct FileDialogRequest
{
    bool save = false;        // a save dialog, else an open dialog
    CString title;            // empty: the dialog's own title
    CString defaultExtension; // without the dot; added to a typed name without one
    CString fileName;         // the name offered
    CString folder;           // where the dialog starts; empty: the working folder
    // The class library's filter form: "Text (*.txt)|*.txt|All Files (*.*)|*.*||".
    CString filter;
    bool mustExist = false;        // open: the file must exist
    bool confirmOverwrite = false; // save: asks before replacing a file
};

class FileDialogService
{
public:
    virtual ~FileDialogService() = default;
    // The chosen path, or empty when the user cancelled.
    virtual CString ChooseFile(const FileDialogRequest& request, QWidget* owner) = 0;
    // The chosen folder, or empty when the user cancelled.
    virtual CString ChooseFolder(const CString& start, const CString& title, QWidget* owner) = 0;

    // "A (*.a)|*.a|All Files (*.*)|*.*||" as Qt's "A (*.a);;All Files (*)".
    static QString ToQtFilter(const CString& filter);
};

// The process-wide service: Qt's dialogs unless overridden.
FileDialogService& GetFileDialogService();

class FileDialogServiceOverride
{
public:
    explicit FileDialogServiceOverride(FileDialogService& service);
    ~FileDialogServiceOverride();
    FileDialogServiceOverride(const FileDialogServiceOverride&) = delete;
    FileDialogServiceOverride& operator=(const FileDialogServiceOverride&) = delete;

private:
    FileDialogService* m_previous;
};
