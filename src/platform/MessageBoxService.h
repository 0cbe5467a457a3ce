#pragma once

#include "platform/CString.h"

#include <cstdio>
#include <vector>

// Message boxes with the Windows styles and answers, so that code written
// against them keeps its meaning: the style picks the buttons, the icon and the
// default button; the answer is the id of the button pressed.
namespace zyn
{
// Buttons (the low four bits of the style).
inline constexpr unsigned int MB_OK = 0x0;
inline constexpr unsigned int MB_OKCANCEL = 0x1;
inline constexpr unsigned int MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned int MB_YESNOCANCEL = 0x3;
inline constexpr unsigned int MB_YESNO = 0x4;
inline constexpr unsigned int MB_RETRYCANCEL = 0x5;
inline constexpr unsigned int MB_TYPEMASK = 0xF;
// Icons.
inline constexpr unsigned int MB_ICONERROR = 0x10;
inline constexpr unsigned int MB_ICONSTOP = MB_ICONERROR;
inline constexpr unsigned int MB_ICONHAND = MB_ICONERROR;
inline constexpr unsigned int MB_ICONQUESTION = 0x20;
inline constexpr unsigned int MB_ICONWARNING = 0x30;
inline constexpr unsigned int MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr unsigned int MB_ICONINFORMATION = 0x40;
inline constexpr unsigned int MB_ICONASTERISK = MB_ICONINFORMATION;
inline constexpr unsigned int MB_ICONMASK = 0xF0;
// Default button (first, second, third of the style's buttons).
inline constexpr unsigned int MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned int MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned int MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned int MB_DEFMASK = 0xF00;

// Answers: the id of the button pressed. The buttons of a shown box carry the
// same ids as their control id.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The caption of the application's own boxes.
inline constexpr const char* kApplicationTitle = "ZYN Quillane(TM) Plen";

// The button ids of a style, left to right. A button style outside the list
// above shows a single OK button.
std::vector<int> ButtonsOf(unsigned int type);
// The button that has the focus when the box opens (MB_DEFBUTTONn); a number
// past the last button means the first, as on Windows.
int DefaultButtonOf(unsigned int type);
// The answer a box gets when it is dismissed without a user: OK where there is
// one, else No, else Cancel, else Abort (the order in which a batch run clicks
// dialog buttons away).
int BatchAnswerOf(unsigned int type);
// The answer that changes nothing, on the board or on disk: Cancel where there
// is one, else No, else Abort; a lone OK box is only read. A box nobody will
// read (the program ends on a signal, at a logout) gets it.
int SafeAnswerOf(unsigned int type);

class MessageBoxService
{
public:
    virtual ~MessageBoxService() = default;
    // Shows `text` under `caption` with the buttons, icon and default button of
    // `type` and returns the id of the button pressed.
    virtual int Show(const CString& text, const CString& caption, unsigned int type) = 0;
    // Whether its boxes are windows a person sees. A text that points to a
    // window ("see the output window") is only true where there are windows;
    // without them the same text must point elsewhere.
    virtual bool ShowsWindows() const { return true; }
};

// Shows nothing and answers as a batch run does (BatchAnswerOf). Given a
// stream (standard error for a run without a display), every box's caption and
// text go there, so a run that fails unattended says why.
class BatchMessageBoxService final : public MessageBoxService
{
public:
    explicit BatchMessageBoxService(std::FILE* echo = nullptr) : m_echo(echo) {}
    int Show(const CString& text, const CString& caption, unsigned int type) override;
    bool ShowsWindows() const override { return false; }

private:
    std::FILE* m_echo;
};

// The service every box of the process goes through. Unless overridden it is
// the window box of QtMessageBoxService.h, which answers as a batch run when
// the process has no widget application.
MessageBoxService& GetMessageBoxService();

// Makes `service` the process-wide one for the lifetime of this object.
// Overrides nest: the one made last that still lives is the service. One
// that goes before an override made after it leaves that one in place (a
// run's scope that ends after the program's end put its own boxes in front
// must not take them away again).
class MessageBoxServiceOverride
{
public:
    explicit MessageBoxServiceOverride(MessageBoxService& service);
    ~MessageBoxServiceOverride();
    MessageBoxServiceOverride(const MessageBoxServiceOverride&) = delete;
    MessageBoxServiceOverride& operator=(const MessageBoxServiceOverride&) = delete;

private:
    MessageBoxService* m_service;
};

// A box through the process-wide service; a null caption gives the
// application's title.
int MessageBox(const char* text, unsigned int type = MB_OK, const char* caption = nullptr);
// The class library's box: always the application's title.
int AfxMessageBox(const char* text, unsigned int type = MB_OK);
} // namespace zyn
