#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

namespace zyn::test
{
// An X server of the test's own (Xvfb) on a free display. It listens only on
// the abstract socket, so it leaves nothing in /tmp; stopped with the object.
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when no server came up (then Why says why).
    const std::string& Display() const { return m_display; }
    const std::string& Why() const { return m_why; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_why;
};

// The keyboard of the X server that DISPLAY names, pressed through XTEST as
// a person presses it: the server makes the key events, with their key
// codes, and the application reads them as it reads a real keyboard's.
class RealKeyboard
{
public:
    // Whether the test program was built with the X test library.
    static bool Built();

    RealKeyboard();
    ~RealKeyboard();
    RealKeyboard(const RealKeyboard&) = delete;
    RealKeyboard& operator=(const RealKeyboard&) = delete;

    // Connected, and the server has XTEST.
    bool Usable() const;
    // Keys by their X names: "Shift_L", "1", "a", "Alt_L".
    void Down(const char* key);
    void Up(const char* key);
    // Each character's key down and up; lower-case letters and digits.
    void Type(const char* text);

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};
} // namespace zyn::test
