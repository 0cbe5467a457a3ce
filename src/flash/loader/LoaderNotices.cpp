#include "flash/loader/LoaderNotices.h"

#include "app/shell/CProjMgrApp.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkClaims.h"
#include "log/streams/tostream.h"

#include <ostream>
#include <string>
#include <utility>

LoaderNotices::LoaderNotices(Channel channel, Shown shown) : m_channel(std::move(channel)), m_shown(std::move(shown))
{
}

void LoaderNotices::Tell(const CString& text) const
{
    m_channel() << LogWarning << text << std::endl << LogNormal;
    // What is kept off during a wait (a close during the Vesk Loader's
    // download) is told for as long as that wait lasts.
    CProjMgrApp* app = CProjMgrApp::Get();
    if (zyn::IMainFrame* frame = app ? app->GetMainFrame() : nullptr)
        frame->TellAboutWait(text);
    if (m_shown)
        m_shown(text);
}

bool LoaderNotices::Refused(const zyn::LinkIdentity& link, const char* attempt) const
{
    const std::string refusal = GetLinkClaims().Refuse(link, attempt);
    if (refusal.empty())
        return false;
    Tell(CString(refusal.c_str()));
    return true;
}
