#pragma once

#include "persist/archive/CStringSerialization.h"
#include "persist/markup/TagIterator.h"
#include "platform/CString.h"
#include "project/ProjectEvent.h"

#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>

#include <memory>
#include <vector>

class CArchive;
class ProjectclassDB;
class QVTool;
class Tag;

// The open project handed to every tool: its folder and name, the name of its
// project class and the class's tree, the frozen state and three events. Tools
// read project-class values through it by dotted key and ask it chip and
// feature questions; they also reach the host's tool-state services through
// it, so they need not know the application.
//
// The shell creates one empty project at start-up: no folder, no name, no
// project class, not frozen, not modified.
class QVProject
{
public:
    // The version text the binary form writes and the newest it reads.
    static constexpr const char* kVersion = "1.0 Release";

    QVProject();
    virtual ~QVProject();
    QVProject(const QVProject&) = delete;
    QVProject& operator=(const QVProject&) = delete;

    // The folder always ends with '/' once set; an empty folder stays empty,
    // since "/" would put project files at the root of the file system.
    virtual void SetDirectory(const CString& directory);
    // The binary form (see QVProject.cpp); raises CArchiveException for
    // malformed data and QVException for a version it cannot read.
    virtual void Serialize(CArchive& ar);

    // Tool state, relayed unchanged to the host. Without a host they answer
    // as for a tool that is not hosted.
    virtual QVTool* FindActiveTool(const CString& name) const;
    virtual int SetToolModified(QVTool* tool, int value) const;
    virtual int SetToolStatusFlag(QVTool* tool, int value) const;

    virtual const CString& GetDirectory() const { return m_directory; }
    virtual const CString& GetName() const { return m_name; }
    // Directory + Name + ".project".
    virtual const CString& GetPath() const { return m_path; }
    // The frozen flag as stored; no side effect.
    virtual int IsFrozen() const { return m_frozen; }
    virtual const CString& GetFrozenComment() const { return m_frozenComment; }
    virtual int GetAsicNumber() const;
    // The 1-based chip index of "projectclass.asic.part" (RZT8555 when missing).
    virtual int GetAsicIndex() const;
    virtual int GetDmdNumber() const;
    virtual void GetDmdPart(CString& out) const;
    virtual int QueryReserved() const { return 0; }

    // Key reads. A key is a dotted path whose first part is the root's name
    // ("projectclass"); later parts name children without regard to case. A
    // "|name" at the end reads that attribute instead of the text. A missing
    // part, a missing attribute or a project without a project class gives
    // the default; a tag with empty text gives "", 0 or false.
    virtual void GetProjectclassString(CString& out, const char* key, const CString& defaultValue) const;
    // strtoul base 0 with 32-bit wrap ("0x20" 32, "010" 8, "-1" -1).
    virtual int GetProjectclassInt(const char* key, int defaultValue) const;
    virtual double GetProjectclassDouble(const char* key, double defaultValue) const;
    // "true", "yes", "on", "T" in any case, else a non-zero leading integer.
    virtual bool GetProjectclassBool(const char* key, bool defaultValue) const;

    virtual void SetName(const CString& name);
    // Records the time (local, "%a %Y/%m/%d %H:%M:%S") and the comment.
    virtual void Freeze(const CString& comment);
    virtual void Unfreeze();
    virtual const CString& GetProjectclass() const { return m_projectclass; }
    // LastLibraryPath + Projectclass.
    virtual void GetProjectclassPath(CString& out) const;
    virtual const CString& GetFrozenTime() const { return m_frozenTime; }
    virtual const CString& GetLastLibraryPath() const { return m_lastLibraryPath; }
    virtual void NotifyTools(QVTool* sender, int code) const;
    // Stored unchanged: callers give it with its trailing separator.
    virtual void SetLastLibraryPath(const CString& path);
    virtual const CString& GetLibraryPath() const { return m_lastLibraryPath; }
    // The tool's active flag; answers the previous value (0 when not hosted).
    virtual int SetToolActive(QVTool* tool, int on) const;
    virtual Tag* FindProjectclassTag(const char* path) const;
    // Stores the name and loads the class; on failure the previous name comes
    // back (and is loaded again) and the answer is FALSE.
    virtual int SetProjectclass(const char* name);
    virtual void GetProjectclassChildren(std::vector<Tag*>& out, const char* path) const;
    virtual void GetProjectclassChildrenNamed(std::vector<Tag*>& out, const char* path, const char* name) const;
    virtual void GetProjectclassChildrenContaining(std::vector<Tag*>& out, const char* path, const char* text,
                                                   int position) const;
    virtual void GetProjectclassNumberedChildren(std::vector<Tag*>& out, const char* path,
                                                 const char* prefix) const;
    virtual void CollectProjectclassByPrefix(const char* path, const char* prefix, std::vector<Tag*>& out) const;
    // 1 Created, 2 LastSave, 3 LastBuild; any other kind throws QVException.
    virtual ProjectEvent& GetProjectEvent(int kind);
    // Name + ".pcdelta", and the same inside the project's folder.
    virtual void GetDeltaFileName(CString& out) const;
    virtual void GetDeltaFilePath(CString& out) const;
    virtual void SetModified() { m_modified = true; }
    virtual int IsToolModified(QVTool* tool) const;
    virtual int GetToolStatusFlag(QVTool* tool) const;
    virtual int GetToolSubStatusFlag(QVTool* tool) const;
    // No tool record keeps this flag any more.
    virtual int GetToolReservedFlag(QVTool*) const { return 0; }

    // Chip and feature predicates, read afresh at every call.
    virtual bool IsVeskChip() const;
    virtual bool IsKqz7975Chip() const;
    virtual bool IsRzt993xChip() const;
    virtual bool IsRzt993xHvChip() const;
    virtual bool IsQuor4938Chip() const;
    virtual bool IsSsiEnabled() const;
    virtual bool IsHybridEnabled() const;
    virtual bool IsXprEnabled() const;
    virtual bool IsSsiChipGroup() const;
    // 0 neither, 1 SSI only, 2 SSI and hybrid, 3 hybrid only.
    virtual int GetIlluminationMode() const;
    virtual bool IsDmd960x540() const;
    // Writes the recorded changes of the project class as the project's
    // delta file; false without a class, without changes, or when the file
    // cannot be written.
    virtual bool WriteProjectclassDelta();
    // An iterator on the tag at path bound to the class (edits through it are
    // recorded); the end iterator when missing or without a class.
    virtual void FindProjectclass(TagIterator& out, const char* path);

    // Loads the class file into a new database, lays the project's delta
    // file over it, and deletes a stale "merged.projectclass". Errors go to
    // the "Error Log"; false when the class itself could not be loaded.
    bool LoadProjectclass();

    ProjectclassDB* GetProjectclassDB() const { return m_database.get(); }
    bool IsModified() const { return m_modified; }
    const CString& GetVersionText() const { return m_version; }

    // The XML form (export key "QVProject"). Missing elements leave their
    // members as they were.
    template <class Archive>
    void save(Archive& ar, unsigned /*version*/) const
    {
        using boost::serialization::make_nvp;
        ar << make_nvp("Directory", m_directory);
        ar << make_nvp("Name", m_name);
        ar << make_nvp("Projectclass", m_projectclass);
        ar << make_nvp("Frozen", m_frozen);
        ar << make_nvp("FrozenTime", m_frozenTime);
        ar << make_nvp("FrozenComment", m_frozenComment);
        ar << make_nvp("LastLibraryPath", m_lastLibraryPath);
        ar << make_nvp("ProjectCreated", m_created);
        ar << make_nvp("ProjectLastSave", m_lastSave);
        ar << make_nvp("ProjectLastBuild", m_lastBuild);
    }

    template <class Archive>
    void load(Archive& ar, unsigned /*version*/)
    {
        using boost::serialization::make_nvp;
        ar >> make_nvp("Directory", m_directory);
        ar >> make_nvp("Name", m_name);
        ar >> make_nvp("Projectclass", m_projectclass);
        ar >> make_nvp("Frozen", m_frozen);
        ar >> make_nvp("FrozenTime", m_frozenTime);
        ar >> make_nvp("FrozenComment", m_frozenComment);
        ar >> make_nvp("LastLibraryPath", m_lastLibraryPath);
        ar >> make_nvp("ProjectCreated", m_created);
        ar >> make_nvp("ProjectLastSave", m_lastSave);
        ar >> make_nvp("ProjectLastBuild", m_lastBuild);
        UpdatePath();
    }

    BOOST_SERIALIZATION_SPLIT_MEMBER()

protected:
    int m_frozen = 0;

private:
    Tag* Root() const;
    // The root when the key's first part names it, else null.
    Tag* RootFor(const char* key) const;
    void UpdatePath();
    int ChipIndex() const { return GetAsicIndex(); }

    CString m_version{kVersion};
    CString m_directory;
    CString m_name;
    CString m_path;
    CString m_projectclass;
    CString m_frozenTime;
    CString m_frozenComment;
    CString m_lastLibraryPath;
    ProjectEvent m_created;
    ProjectEvent m_lastSave;
    ProjectEvent m_lastBuild;
    std::unique_ptr<ProjectclassDB> m_database;
    bool m_modified = false;
};

BOOST_CLASS_EXPORT_KEY2(QVProject, "QVProject")

// The project's persistent classes ("QVProject", "ProjectEvent",
// "DMDTimingData") registered with the archives. A static library drops the
// registrations unless something refers to them: programs call this once at
// start-up.
void RegisterProjectExports();
