#include "app/help/KeyStroke.h"

#include <QKeyEvent>

#include <algorithm>

namespace
{
constexpr Qt::KeyboardModifiers kModifierFlags =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::GroupSwitchModifier;

// The flag a modifier key sets itself: the event of its press or release
// may carry it or not, depending on the platform.
Qt::KeyboardModifiers OwnFlag(int key)
{
    switch (key)
    {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    case Qt::Key_AltGr:
    case Qt::Key_Mode_switch:
        return Qt::GroupSwitchModifier;
    default:
        return {};
    }
}
} // namespace

bool KeyStroke::IsModifier(int key)
{
    switch (key)
    {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

std::vector<KeyStroke::Held>::iterator KeyStroke::Find(int key, quint32 scanCode)
{
    if (scanCode != 0)
        if (auto held = std::find_if(m_held.begin(), m_held.end(),
                                     [&](const Held& h) { return h.scanCode == scanCode; });
            held != m_held.end())
            return held;
    // Only one side of the pair has a scan code: the key code is all there is.
    return std::find_if(m_held.begin(), m_held.end(),
                        [&](const Held& h) { return h.key == key && (scanCode == 0 || h.scanCode == 0); });
}

std::vector<KeyStroke::Held>::iterator KeyStroke::FindModified()
{
    return std::find_if(m_held.begin(), m_held.end(), [](const Held& h) { return h.modified; });
}

void KeyStroke::Press(const QKeyEvent& event)
{
    const quint32 scanCode = event.nativeScanCode();
    if (Find(event.key(), scanCode) != m_held.end())
        return;
    // A key pressed with a modifier and held repeats under its plain code
    // once the modifier is up.
    if (event.isAutoRepeat() && scanCode == 0 && !ModifierDown(event))
        if (const auto modified = FindModified(); modified != m_held.end())
        {
            *modified = {event.key(), 0, false};
            return;
        }
    m_held.push_back(
        {event.key(), scanCode, scanCode == 0 && !IsModifier(event.key()) && ModifierDown(event)});
}

bool KeyStroke::Release(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return false;
    const quint32 scanCode = event.nativeScanCode();
    if (const auto held = Find(event.key(), scanCode); held != m_held.end())
        m_held.erase(held);
    else if (scanCode == 0)
    {
        if (const auto modified = FindModified(); modified != m_held.end())
            m_held.erase(modified);
    }
    // Otherwise a key held since before the stroke came up: none of its keys.
    return m_held.empty();
}

bool KeyStroke::ModifierDown(const QKeyEvent& event) const
{
    if (std::any_of(m_held.begin(), m_held.end(), [](const Held& h) { return IsModifier(h.key); }))
        return true;
    // A modifier held since before the stroke shows only in the flags.
    return (event.modifiers() & ~OwnFlag(event.key()) & kModifierFlags) != Qt::NoModifier;
}
