#pragma once

#include "log/view/PreferencePage.h"

class COptions;

// A Preferences page that edits the options object the dialog hands it (the
// dialog's copy; not owned).
class COptionsPage : public PreferencePage
{
public:
    using PreferencePage::PreferencePage;

    void SetOptions(COptions* options) { m_options = options; }
    COptions* GetOptions() const { return m_options; }

private:
    COptions* m_options = nullptr;
};
