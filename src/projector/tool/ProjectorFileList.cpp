#include "projector/tool/ProjectorFileList.h"

#include "log/streams/tostream.h"
#include "platform/settings/Profile.h"

#include <string>

std::vector<ProjectorFileEntry> ProjectorFileList::Load(const zyn::Profile& profile)
{
    const CString single = profile.GetProfileString(kSection, "LastFile", "");
    const std::string text = profile.GetProfileString(kSection, "LastFile2", single.GetString()).str();
    std::vector<ProjectorFileEntry> entries;
    if (text.empty())
        return entries;
    if (text.find('|') == std::string::npos)
    {
        entries.push_back({CString(text.c_str()), true});
        return entries;
    }
    // Runs of '|' are one separator, so no token is empty.
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t start = text.find_first_not_of('|', at);
        if (start == std::string::npos)
            break;
        const std::size_t end = text.find('|', start);
        tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    for (std::size_t i = 0; i < tokens.size(); i += 2)
    {
        const bool enabled = i + 1 < tokens.size() && CString(tokens[i + 1].c_str()).CompareNoCase("true") == 0;
        entries.push_back({CString(tokens[i].c_str()), enabled});
    }
    return entries;
}

bool ProjectorFileList::IsStorable(const CString& path)
{
    return path.str().find('|') == std::string::npos;
}

bool ProjectorFileList::Save(zyn::Profile& profile, const std::vector<ProjectorFileEntry>& entries)
{
    std::string text;
    for (const ProjectorFileEntry& entry : entries)
    {
        if (!IsStorable(entry.path))
            return false;
        text += "|" + entry.path.str() + "|" + (entry.enabled ? "true" : "false");
    }
    return profile.WriteProfileString(kSection, "LastFile2", text.c_str());
}

void ProjectorFileList::Log(tostream& log, const zyn::Profile& profile)
{
    log << "Current Projector files: " << std::endl;
    int number = 0;
    for (const ProjectorFileEntry& entry : Load(profile))
    {
        if (!entry.enabled)
            continue;
        log << ++number << "." << LogBold << entry.path.GetString() << LogPlain << std::endl;
    }
}
