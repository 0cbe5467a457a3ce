/*
 * Refreshes command user interfaces at idle time around Qt's main event loop. Run brackets the
 * loop with the idle driver, whose callback goes to the virtual OnIdle; its count 0 pass makes
 * UpdateCommandUI visit the registered sources. They are plain pointers, visited in the order of
 * registration.
 */
#include "platform/gui/AppObject.h"

#include "platform/gui/CommandActions.h"
#include "platform/gui/IdleDriver.h"

#include <QCoreApplication>

#include <algorithm>

namespace zyn
{
AppObject::AppObject()
    : m_idle(std::make_unique<IdleDriver>([this](long count) { return OnIdle(count); })),
      m_preTranslate(std::make_unique<PreTranslateMap>())
{
}

AppObject::~AppObject() = default;

bool AppObject::OnIdle(long count)
{
    if (count <= 0)
    {
        UpdateCommandUI(true);
        return true;
    }
    return false;
}

void AppObject::AddCommandUISource(CommandUISource& source)
{
    if (std::find(m_sources.begin(), m_sources.end(), &source) == m_sources.end())
        m_sources.push_back(&source);
}

void AppObject::RemoveCommandUISource(CommandUISource& source)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), &source), m_sources.end());
}

void AppObject::UpdateCommandUI(bool disableIfNoHandler)
{
    // Copy: an update handler may add or remove sources.
    const std::vector<CommandUISource*> sources = m_sources;
    // The second lookup, in the live list, skips a source that an earlier handler removed and
    // perhaps destroyed. One added meanwhile waits for the next pass.
    for (CommandUISource* source : sources)
        if (std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end())
            source->UpdateCommandUI(disableIfNoHandler);
}

void AppObject::RegisterPreTranslateHook(std::uint32_t message, PreTranslateMap::Handler handler)
{
    m_preTranslate->Register(message, std::move(handler));
}

int AppObject::Run()
{
    m_idle->Start();
    const int code = QCoreApplication::exec();
    m_idle->Stop();
    return code;
}
} // namespace zyn
