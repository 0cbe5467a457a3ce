/*
 * Turns a Windows message box style into button ids and answers, and passes each box to a service
 * that can be replaced. The functions that choose an answer start from ButtonsOf, so the result is
 * one of the style's own buttons. Overrides are listed under a mutex, while the current service is
 * also held in an atomic pointer, so looking it up takes no lock. Only addresses are kept, so a
 * service must outlive its override.
 */
#include "platform/MessageBoxService.h"

#include "platform/QtMessageBoxService.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>

namespace zyn
{
std::vector<int> ButtonsOf(unsigned int type)
{
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

int DefaultButtonOf(unsigned int type)
{
    const std::vector<int> buttons = ButtonsOf(type);
    // The mask keeps bits 8 to 11, so the shift gives a zero-based index: MB_YESNO with
    // MB_DEFBUTTON2 is 0x104, index 1, IDNO.
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int BatchAnswerOf(unsigned int type)
{
    const std::vector<int> buttons = ButtonsOf(type);
    // The order decides where several ids are present: MB_YESNOCANCEL gives IDNO because it is
    // tried before IDCANCEL.
    for (const int id : {IDOK, IDNO, IDCANCEL, IDABORT})
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end())
            return id;
    return buttons.front(); // not reached: every style has one of the four
}

int SafeAnswerOf(unsigned int type)
{
    const std::vector<int> buttons = ButtonsOf(type);
    for (const int id : {IDCANCEL, IDNO, IDABORT})
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end())
            return id;
    return buttons.front(); // OK alone
}

int BatchMessageBoxService::Show(const CString& text, const CString& caption, unsigned int type)
{
    if (m_echo)
    {
        std::fprintf(m_echo, "%s: %s\n", caption.GetString(), text.GetString());
        // Flushed after each box, so the message is out even if the run ends abruptly afterwards.
        std::fflush(m_echo);
    }
    return BatchAnswerOf(type);
}

namespace
{
QtMessageBoxService g_windowBoxes;
std::atomic<MessageBoxService*> g_service{&g_windowBoxes};
// The overrides that live, in the order they were made (g_overridesMutex).
std::mutex g_overridesMutex;
std::vector<MessageBoxService*> g_overrides;
} // namespace

MessageBoxService& GetMessageBoxService()
{
    return *g_service.load(std::memory_order_acquire);
}

MessageBoxServiceOverride::MessageBoxServiceOverride(MessageBoxService& service) : m_service(&service)
{
    const std::lock_guard lock(g_overridesMutex);
    g_overrides.push_back(m_service);
    g_service.store(m_service, std::memory_order_release);
}

MessageBoxServiceOverride::~MessageBoxServiceOverride()
{
    const std::lock_guard lock(g_overridesMutex);
    // This one, wherever it stands: the same service may be put in front
    // twice, so the last entry of it goes.
    const auto own = std::find(g_overrides.rbegin(), g_overrides.rend(), m_service);
    // base() of a reverse iterator points one past its element, hence the extra step. With A, B, A
    // listed, destroying an override of A leaves A, B, and B is then published.
    if (own != g_overrides.rend())
        g_overrides.erase(std::next(own).base());
    g_service.store(g_overrides.empty() ? &g_windowBoxes : g_overrides.back(), std::memory_order_release);
}

int MessageBox(const char* text, unsigned int type, const char* caption)
{
    return GetMessageBoxService().Show(CString(text ? text : ""),
                                       CString(caption ? caption : kApplicationTitle), type);
}

int AfxMessageBox(const char* text, unsigned int type)
{
    return MessageBox(text, type, kApplicationTitle);
}
} // namespace zyn
