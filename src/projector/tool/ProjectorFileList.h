#pragma once

#include "platform/CString.h"

#include <vector>

class tostream;

namespace zyn
{
class Profile;
}

// One line of the projector-control tool's file list.
struct ProjectorFileEntry
{
    CString path;
    bool enabled = true;
    bool operator==(const ProjectorFileEntry&) const = default;
};

// The tool's list of ".projector" files, stored in section
// "ProjectorControl" as "LastFile2": for each entry "|" path "|" and "true"
// or "false". The older single-path "LastFile" is read as its default only.
class ProjectorFileList
{
public:
    static constexpr const char* kSection = "ProjectorControl";

    static std::vector<ProjectorFileEntry> Load(const zyn::Profile& profile);
    // False, storing nothing, when a path holds '|' (it could not be read
    // back as one entry).
    static bool Save(zyn::Profile& profile, const std::vector<ProjectorFileEntry>& entries);
    // "Current Projector files: " and the enabled entries (the files the
    // tool loads) numbered from 1. "ShowOnlyDefault", which the file list
    // dialog keeps, does not empty it: the dialog's check box is hidden and
    // always set, so the list at start-up would never name the panel files
    // that are loaded.
    static void Log(tostream& log, const zyn::Profile& profile);
    // Whether a path can be stored at all.
    static bool IsStorable(const CString& path);
};
