#include "platform/MessageBoxService.h"

#include "platform/QtMessageBoxService.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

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
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int BatchAnswerOf(unsigned int type)
{
    const std::vector<int> buttons = ButtonsOf(type);
    for (const int id : {IDOK, IDNO, IDCANCEL, IDABORT})
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end())
            return id;
    return buttons.front(); // not reached: every style has one of the four
}

int BatchMessageBoxService::Show(const CString& text, const CString& caption, unsigned int type)
{
    if (m_echo)
    {
        std::fprintf(m_echo, "%s: %s\n", caption.GetString(), text.GetString());
        std::fflush(m_echo);
    }
    return BatchAnswerOf(type);
}

namespace
{
QtMessageBoxService g_windowBoxes;
std::atomic<MessageBoxService*> g_service{&g_windowBoxes};
} // namespace

MessageBoxService& GetMessageBoxService()
{
    return *g_service.load(std::memory_order_acquire);
}

MessageBoxServiceOverride::MessageBoxServiceOverride(MessageBoxService& service)
    : m_previous(g_service.exchange(&service, std::memory_order_acq_rel))
{
}

MessageBoxServiceOverride::~MessageBoxServiceOverride()
{
    g_service.store(m_previous, std::memory_order_release);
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
