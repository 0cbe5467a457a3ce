#pragma once

#include <QObject>
#include <QPoint>

#include <cstdint>
#include <functional>

class QWidget;

// Help context ids as stored help indexes name them: commands from 0x10000,
// dialogs and windows from 0x20000 (the main window is resource 128).
namespace helpid
{
inline constexpr std::uint32_t kCommandBase = 0x10000;
inline constexpr std::uint32_t kResourceBase = 0x20000;
inline constexpr std::uint32_t kMainFrameResource = 128;

// The context of a click at `globalPos` on `widget`: a toolbar button or a
// menu item gives its command, an item that names a topic (the tool tree's)
// that topic, a dialog its own id, anything else the main window.
std::uint32_t ContextIdAt(QWidget* widget, const QPoint& globalPos);
// The context of F1: the current item of the focused window when it names a
// topic (the tool tree's), else the innermost window around `focus` known to
// the help index (a page, a dialog, a tool window, a bar), else the main
// window.
std::uint32_t ContextIdOfFocus(QWidget* focus);
} // namespace helpid

// F1: a press of F1 that no control took reaches its window, and help is
// asked for there: `handler` gets that window and the context of the focus
// (on an open menu, the highlighted command's). Controls see the key first,
// so a page that answers F1 itself keeps doing so.
class HelpKeyFilter final : public QObject
{
public:
    using Handler = std::function<void(QWidget* window, std::uint32_t contextId)>;

    explicit HelpKeyFilter(Handler handler);
    ~HelpKeyFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
};

// Shift+F1: the cursor turns into the help cursor and the next click names
// what help is wanted for; the click itself does nothing else. Escape ends
// the mode without help.
class ContextHelpMode final : public QObject
{
public:
    using Handler = std::function<void(std::uint32_t contextId)>;

    explicit ContextHelpMode(Handler handler);
    ~ContextHelpMode() override;

    void Start();
    void Stop();
    bool IsActive() const { return m_active; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
    bool m_active = false;
};
