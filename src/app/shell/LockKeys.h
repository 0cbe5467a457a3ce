#pragma once

// Whether Caps Lock, Num Lock and Scroll Lock are on.
struct LockKeyState
{
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

// The keyboards' lock lights as the kernel shows them (/sys/class/leds); all
// off where there is no keyboard to read.
LockKeyState ReadLockKeys();
