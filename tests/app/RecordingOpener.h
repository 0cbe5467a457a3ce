#pragma once

#include "app/widgets/Opener.h"

#include <string>
#include <vector>

// An opener that records the paths it is asked to open (and the part of each,
// empty for its start) instead of opening them. With `refuse` it stands for a desktop without an opener; the late
// failures it was handed let a test play a launcher that finds no program
// for the file afterwards.
struct RecordingOpener final : zyn::Opener
{
    std::vector<std::string> opened;
    std::vector<std::string> parts;        // one per path opened
    std::vector<FailedLater> lateFailures; // one per path opened (may be empty)
    bool refuse = false;
    bool OpenAt(const CString& path, const CString& part, FailedLater failedLater) override
    {
        opened.push_back(path.str());
        parts.push_back(part.str());
        lateFailures.push_back(std::move(failedLater));
        return !refuse;
    }
};
