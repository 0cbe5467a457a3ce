#pragma once

#include "platform/CString.h"
#include "platform/gui/Document.h"

#include <cstdint>

// The document of the project templates (".project" and ".exportedproject").
// The shell keeps one hidden instance; the project's persisted forms are read
// through QVProject, not here. Closing it closes the project's tools and
// releases the project's lock file when a lock is held.
class CProjectDoc : public zyn::Document
{
public:
    static constexpr std::uint32_t kProjectTemplateId = 129;
    static constexpr std::uint32_t kExportedProjectTemplateId = 130;
    static constexpr const char* kProjectTemplateString =
        "\nproj\n\nProject Files (*.project)\n.project\nQuor.Project\nZYN Quillane Project";
    static constexpr const char* kExportedProjectTemplateString =
        "\nexpproj\n\nExported Project Files (*.exportedproject)\n.exportedproject\nQuor.ExportedProject\n"
        "ZYN Quillane Exported Project";
    static constexpr const char* kProjectExtension = ".project";
    static constexpr const char* kExportedProjectExtension = ".exportedproject";
    // A project's lock file is the project file with this appended.
    static constexpr const char* kLockSuffix = ".lock";

    CProjectDoc();
    ~CProjectDoc() override;

    // The name of the lock file of a project file.
    static CString LockPathFor(const CString& projectPath) { return projectPath + kLockSuffix; }

    bool OnNewDocument() override;
    // Closes the project's tools, then closes and deletes a held lock file.
    // The document itself stays (the shell deletes it at exit).
    void OnCloseDocument() override;

    // Hands the document an open lock file (a descriptor it now owns).
    void SetLock(int descriptor, const CString& path);
    int GetLockHandle() const { return m_lockHandle; }
    const CString& GetLockPath() const { return m_lockPath; }

private:
    void ReleaseLock();

    int m_lockHandle = -1;
    CString m_lockPath;
};
