#pragma once

#include "platform/CString.h"

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>

class QEvent;
class QTreeWidget;
class QTimer;

// The product picture shown while the main window comes up (splash mode) and
// as the About window. In splash mode it closes after three seconds or at the
// first key or button press anywhere in the application, which it swallows;
// the About window stays until a button press lands on itself or a key is
// pressed. Either way the window has the keys while it is shown: the key that
// closes it, and the rest of that key stroke, reach no other window. The
// stroke ends once its keys are up, whatever order they are let go in, and
// for sure once the keyboard moves on or goes quiet.
class CSplashWnd : public QWidget
{
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 317;
    static constexpr int kSplashTimeoutMs = 3000;
    static constexpr int kAnimationMs = 200;
    static constexpr int kModuleListId = 1;
    // The rest of the key stroke that closed the window is over at the
    // latest when no key event has come for this long: a held key repeats
    // sooner.
    static constexpr std::uint32_t kKeyStrokeQuietMs = 1500;

    // The 24 window animations one is picked from.
    enum Animation : std::uint8_t
    {
        Centre = 0x1,
        Blend = 0x2,
        Slide = 0x4, // otherwise a roll
        PlusX = 0x10,
        MinusX = 0x20,
        PlusY = 0x40,
        MinusY = 0x80,
    };
    static std::uint8_t AnimationFlags(int entry);
    // The table entry for a random number in 0..32767.
    static int AnimationEntry(int random);
    // Where an animated window starts for its full geometry.
    static QRect AnimationStart(std::uint8_t flags, const QRect& full);

    // The switch the command line sets ("nosplash" clears it) and About turns on.
    static void SetSplashSwitch(bool on);
    static bool GetSplashSwitch();

    // Shows the splash (splashMode) or the About window over `parent`; does
    // nothing with the switch off or while one is shown.
    static void ShowSplash(QWidget* parent, bool splashMode);
    static void CloseSplash();
    // The one window shown now, or null.
    static CSplashWnd* Current();
    // The application's first look at every event: a key press closes the
    // window and is consumed, with the rest of its stroke; in splash mode a
    // button press anywhere too.
    static bool SplashPreTranslate(QEvent* event);

    // Where the window is centred: the work area of the saved main window's
    // screen, else the primary screen's. Tests replace it.
    using WorkAreaProvider = std::function<QRect()>;
    static void SetWorkAreaProvider(WorkAreaProvider provider);

    bool IsSplashMode() const { return m_splashMode; }
    QTreeWidget* ModuleList() const { return m_modules; }
    // The module list's lines as "name\tversion".
    QStringList ModuleLines() const;
    ~CSplashWnd() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CSplashWnd(QWidget* parent, bool splashMode);
    void BuildModuleList();
    void Animate();

    class Filter;
    bool m_splashMode;
    QPixmap m_picture;
    QTreeWidget* m_modules = nullptr;
};
