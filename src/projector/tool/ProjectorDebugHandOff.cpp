#include "projector/tool/ProjectorDebugHandOff.h"

#include "app/tools/Helper.h"
#include "links/usb/ZynUsb.h"
#include "log/streams/tostream.h"
#include "platform/gui/RegisteredMessages.h"

#include <algorithm>

ProjectorDebugHandOff::ProjectorDebugHandOff()
    : m_shared(std::make_shared<Shared>()), m_message(zyn::RegisterWindowMessage(kMessageName))
{
}

ProjectorDebugHandOff::~ProjectorDebugHandOff()
{
    Stop();
}

bool ProjectorDebugHandOff::Start(QObject* mainWindow)
{
    if (!mainWindow || !m_message)
        return false;
    m_shared->target.store(mainWindow);
    if (Helper* helper = GetHelper())
    {
        helper->RegisterPreTranslateHook(m_message, nullptr);
        helper->RegisterPreTranslateHook(m_message,
                                         [this](const zyn::RegisteredMessageEvent&, QObject*) { return Drain(); });
    }
    std::shared_ptr<Shared> shared = m_shared;
    const std::uint32_t message = m_message;
    SetUsbDebugCallback([shared, message](const std::uint8_t* report) { Queue(*shared, message, report); });
    return true;
}

void ProjectorDebugHandOff::Stop()
{
    if (!IsOn())
        return;
    SetUsbDebugCallback(nullptr);
    m_shared->target.store(nullptr);
    if (Helper* helper = GetHelper())
        helper->RegisterPreTranslateHook(m_message, nullptr);
    std::lock_guard lock(m_shared->mutex);
    m_shared->queue.clear();
}

bool ProjectorDebugHandOff::IsOn() const
{
    return m_shared->target.load() != nullptr;
}

void ProjectorDebugHandOff::OnReport(const std::uint8_t* report)
{
    Queue(*m_shared, m_message, report);
}

void ProjectorDebugHandOff::Queue(Shared& shared, std::uint32_t message, const std::uint8_t* report)
{
    QObject* target = shared.target.load();
    if (!target || !report)
        return;
    // The stated length may claim more than the report holds: only the
    // bytes after byte 5 are text.
    const std::size_t stated = static_cast<std::size_t>(report[3]) | (static_cast<std::size_t>(report[4]) << 8);
    const std::size_t length = std::min(stated, kMaxText);
    {
        std::lock_guard lock(shared.mutex);
        if (shared.queue.size() >= kMaxQueued)
        {
            shared.queue.pop_front();
            shared.overflowed.store(true);
        }
        shared.queue.emplace_back(reinterpret_cast<const char*>(report + kTextOffset), length);
    }
    zyn::PostRegisteredMessage(target, message);
}

bool ProjectorDebugHandOff::Drain()
{
    if (m_shared->overflowed.exchange(false))
    {
        tostream log(kChannel);
        log << LogWarning << "*** Debug text came faster than it could be shown: the oldest lines were dropped"
            << LogNormal << std::endl;
    }
    for (;;)
    {
        std::string text;
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->queue.empty())
                break;
            text = std::move(m_shared->queue.front());
            m_shared->queue.pop_front();
        }
        tostream log(kChannel);
        log << text << std::flush;
    }
    return true;
}

std::size_t ProjectorDebugHandOff::QueuedCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->queue.size();
}
