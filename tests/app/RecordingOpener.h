#pragma once

#include "app/widgets/Opener.h"

#include <string>
#include <vector>

// An opener that records the paths it is asked to open instead of opening them.
struct RecordingOpener final : zyn::Opener
{
    std::vector<std::string> opened;
    bool Open(const CString& path) override
    {
        opened.push_back(path.str());
        return true;
    }
};
