#pragma once

#include "platform/CString.h"

#include <functional>

class tostream;

namespace zyn
{
struct LinkIdentity;
}

// How a loader's window tells the user what it refuses or keeps back (an
// attempt on a link another download holds, a close during its download):
// a warning line in the tool's channel, the text in the main window's status
// bar, and whatever the window shows of it besides (its status line). Both
// loaders tell it so.
class LoaderNotices
{
public:
    // The tool's channel as it is when something is told.
    using Channel = std::function<tostream&()>;
    // What the window does besides with a told text.
    using Shown = std::function<void(const CString& text)>;

    LoaderNotices(Channel channel, Shown shown);

    void Tell(const CString& text) const;
    // `attempt` ("Reset Bus") of the loader on `link`: when another download
    // holds it, told, and true.
    bool Refused(const zyn::LinkIdentity& link, const char* attempt) const;

private:
    Channel m_channel;
    Shown m_shown;
};
