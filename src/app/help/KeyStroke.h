#pragma once

#include <QtGlobal>

#include <vector>

class QKeyEvent;

// The keys of one key stroke as they go down and come up, to tell when the
// stroke is over: every key pressed in it has been let go.
//
// A key's press and its release are paired by the key's native scan code,
// which stays the same for a physical key whatever modifiers are held. The
// key code does not: pressed with Shift, 1 is "!" and Tab is Backtab; let go
// after Shift, they are 1 and Tab again. Where the events carry no scan code
// (some platforms, synthetic events) a release is paired by key code, and a
// release that pairs with nothing is taken as the release of a key pressed
// while a modifier was down, whose code may have changed since.
class KeyStroke
{
public:
    // Any press: the first one of the stroke, a key added to it, or a repeat
    // of a held key (a key held since before the stroke may first show as a
    // repeat).
    void Press(const QKeyEvent& event);
    // Any release; answers whether the stroke is over with it. A repeat's
    // release (a platform's repeats may come as release and press) is no
    // release.
    bool Release(const QKeyEvent& event);
    // Whether `key` is one of the keys that modify others.
    static bool IsModifier(int key);

private:
    struct Held
    {
        int key;
        quint32 scanCode; // 0: the platform gave none
        // Pressed without a scan code while a modifier was down: it may come
        // up under another key code.
        bool modified;
    };
    std::vector<Held>::iterator Find(int key, quint32 scanCode);
    std::vector<Held>::iterator FindModified();
    bool ModifierDown(const QKeyEvent& event) const;

    std::vector<Held> m_held;
};
