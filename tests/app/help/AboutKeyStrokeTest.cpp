// The key that closes the About window takes the rest of its key stroke with
// it, and nothing more: whatever order the keys of the stroke are let go in,
// with or without the platform's scan codes, the next key typed reaches the
// window behind and its shortcuts fire again.
#include "app/ShellFixture.h"
#include "app/help/CSplashWnd.h"
#include "app/help/XKeyboard.h"
#include "app/shell/QVOutputBar.h"
#include "platform/gui/CommandTarget.h"
#include "support/FakeClock.h"
#include "support/FreshProcess.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Named: in a unity build the anonymous namespaces of the files in one batch
// are one.
namespace aboutstroke
{
namespace
{
// A physical key of a German-style keyboard: its scan code (as X numbers
// them) and what it reports plain, with Shift and with AltGr held.
struct PhysicalKey
{
    quint32 scanCode;
    int plain;
    const char* plainText;
    int shifted;
    const char* shiftedText;
    int altGr;
    const char* altGrText;
};

enum Key
{
    Shift,
    Ctrl,
    Alt,
    AltGr,
    One,
    Tab,
    Q,
    X,
    A,
    F,
    L,
    M,
    P,
};

const std::map<Key, PhysicalKey>& Keys()
{
    static const std::map<Key, PhysicalKey> keys = {
        {Shift, {50, Qt::Key_Shift, "", Qt::Key_Shift, "", Qt::Key_Shift, ""}},
        {Ctrl, {37, Qt::Key_Control, "", Qt::Key_Control, "", Qt::Key_Control, ""}},
        {Alt, {64, Qt::Key_Alt, "", Qt::Key_Alt, "", Qt::Key_Alt, ""}},
        {AltGr, {108, Qt::Key_AltGr, "", Qt::Key_AltGr, "", Qt::Key_AltGr, ""}},
        {One, {10, Qt::Key_1, "1", Qt::Key_Exclam, "!", Qt::Key_onesuperior, "\u00b9"}},
        {Tab, {23, Qt::Key_Tab, "\t", Qt::Key_Backtab, "", Qt::Key_Tab, "\t"}},
        {Q, {24, Qt::Key_Q, "q", Qt::Key_Q, "Q", Qt::Key_At, "@"}},
        {X, {53, Qt::Key_X, "x", Qt::Key_X, "X", Qt::Key_guillemotright, "\u00bb"}},
        {A, {38, Qt::Key_A, "a", Qt::Key_A, "A", Qt::Key_AE, "\u00e6"}},
        {F, {41, Qt::Key_F, "f", Qt::Key_F, "F", Qt::Key_F, "f"}},
        {L, {46, Qt::Key_L, "l", Qt::Key_L, "L", Qt::Key_L, "l"}},
        {M, {58, Qt::Key_M, "m", Qt::Key_M, "M", Qt::Key_mu, "\u00b5"}},
        {P, {33, Qt::Key_P, "p", Qt::Key_P, "P", Qt::Key_P, "p"}},
    };
    return keys;
}

Qt::KeyboardModifiers FlagOf(Key key)
{
    switch (key)
    {
    case Shift:
        return Qt::ShiftModifier;
    case Ctrl:
        return Qt::ControlModifier;
    case Alt:
        return Qt::AltModifier;
    case AltGr:
        return Qt::GroupSwitchModifier;
    default:
        return {};
    }
}

// A keyboard as the platform reports it to the window that has the keys: a
// key's code and text follow the modifiers held at that moment (Shift+1 goes
// down as "!" and, Shift let go first, comes up as "1"); a modifier's own
// flag is set on its press and clear on its release; repeats come as a
// release and a press marked as repeats. With `scanCodes` off every event
// carries scan code 0, as some platforms and all synthetic events do.
class Keyboard
{
public:
    Keyboard(QWidget& target, bool scanCodes) : m_target(&target), m_scanCodes(scanCodes) {}

    void Down(Key key) { Send(true, key, false); }
    void Up(Key key) { Send(false, key, false); }
    void Repeat(Key key)
    {
        Send(false, key, true);
        Send(true, key, true);
    }
    void Type(std::initializer_list<Key> keys)
    {
        for (Key key : keys)
        {
            Down(key);
            Up(key);
        }
    }
    void SetTarget(QWidget& target) { m_target = &target; }

private:
    void Send(bool press, Key key, bool repeat)
    {
        const PhysicalKey& physical = Keys().at(key);
        int code = physical.plain;
        const char* text = physical.plainText;
        if (m_down.count(AltGr))
        {
            code = physical.altGr;
            text = physical.altGrText;
        }
        else if (m_down.count(Shift))
        {
            code = physical.shifted;
            text = physical.shiftedText;
        }
        if (press)
            m_down.insert(key);
        else if (!repeat)
            m_down.erase(key);
        Qt::KeyboardModifiers modifiers;
        for (Key down : m_down)
            modifiers |= FlagOf(down);
        if (m_down.count(Ctrl) || m_down.count(Alt))
            text = "";
        const QString qtext = QString::fromUtf8(text);
        if (press && qt_sendShortcutOverrideEvent(m_target, 0, code, modifiers, qtext, repeat))
            return; // a shortcut took it
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, code, modifiers,
                        m_scanCodes ? physical.scanCode : 0, m_scanCodes ? physical.scanCode : 0, 0, qtext,
                        repeat);
        QApplication::sendEvent(m_target, &event);
    }

    QWidget* m_target;
    bool m_scanCodes;
    std::set<Key> m_down;
};

void Click(QWidget& widget)
{
    const QPointF local(5, 5);
    const QPointF global = widget.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// The window behind the About window: a text box with the keys and a
// shortcut of the whole application.
class AboutKeyStroke : public testing::Test
{
protected:
    void SetUp() override
    {
        zyn::test::EnsureApplication();
        CSplashWnd::SetWorkAreaProvider([] { return QRect(0, 0, 1280, 800); });
        CSplashWnd::SetSplashSwitch(true);
        behind = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(behind.get()); // owned by the window
        box = new QLineEdit(behind.get());            // owned by the window
        layout->addWidget(box);
        behind->resize(400, 100);
        behind->show();
        toggle = std::make_unique<QShortcut>(QKeySequence(Qt::CTRL | Qt::Key_L), behind.get());
        toggle->setContext(Qt::ApplicationShortcut);
        QObject::connect(toggle.get(), &QShortcut::activated, [this] { ++toggles; });
    }
    void TearDown() override
    {
        CSplashWnd::CloseSplash();
        zyn::test::RunEventLoopFor(5);
        CSplashWnd::SetSplashSwitch(false);
        CSplashWnd::SetWorkAreaProvider({});
    }
    // The About window over the window behind, which keeps the keyboard.
    void OpenAbout()
    {
        CSplashWnd::ShowSplash(behind.get(), false);
        ASSERT_NE(CSplashWnd::Current(), nullptr);
        QApplication::setActiveWindow(behind.get());
        box->setFocus();
    }
    // Typing reaches the box again, and Ctrl+L fires once more.
    void ExpectKeysArriveAgain(Keyboard& keyboard)
    {
        box->clear();
        keyboard.Type({A});
        EXPECT_EQ(box->text(), QStringLiteral("a")) << "the next key typed reaches the window behind";
        const int before = toggles;
        keyboard.Down(Ctrl);
        keyboard.Type({L});
        keyboard.Up(Ctrl);
        EXPECT_EQ(toggles, before + 1) << "its shortcuts fire again";
    }

    // Time moves only when a test says: the stroke's quiet bound never ends
    // a stroke because the machine is slow.
    zyn::test::FakeClock clock{1000};
    std::unique_ptr<QWidget> behind;
    QLineEdit* box = nullptr;
    std::unique_ptr<QShortcut> toggle;
    int toggles = 0;
};

struct Step
{
    enum Kind
    {
        Down,
        Up,
        Repeat,
        OpenAbout, // the About window opens here
    } kind;
    Key key;
};

std::string Describe(const std::vector<Step>& steps)
{
    static const char* const names[] = {"Shift", "Ctrl", "Alt", "AltGr", "1", "Tab", "q",
                                        "x",     "a",    "f",   "l",     "m", "p"};
    std::string text;
    for (const Step& step : steps)
    {
        if (!text.empty())
            text += ' ';
        switch (step.kind)
        {
        case Step::Down:
            text += std::string("+") + names[step.key];
            break;
        case Step::Up:
            text += std::string("-") + names[step.key];
            break;
        case Step::Repeat:
            text += std::string("~") + names[step.key];
            break;
        case Step::OpenAbout:
            text += "[About]";
            break;
        }
    }
    return text;
}

// Every stroke, with and without scan codes: the first press closes the
// About window, nothing of the stroke reaches the window behind, and once
// its keys are up the next key does.
TEST_F(AboutKeyStroke, EveryStrokeEndsWithItsKeysUp)
{
    zyn::test::ExpectPageSays("main-window.html",
                              "Nor do the keys held with it; once they are all let go, in "
                              "whatever order, the next key typed goes where it always does.");
    using S = Step;
    std::vector<std::pair<std::string, std::vector<Step>>> cases = {
        {"Shift+1, Shift let go first",
         {{S::OpenAbout, {}}, {S::Down, Shift}, {S::Down, One}, {S::Up, Shift}, {S::Up, One}}},
        {"Shift+1, 1 let go first",
         {{S::OpenAbout, {}}, {S::Down, Shift}, {S::Down, One}, {S::Up, One}, {S::Up, Shift}}},
        {"Shift+Tab, Shift let go first",
         {{S::OpenAbout, {}}, {S::Down, Shift}, {S::Down, Tab}, {S::Up, Shift}, {S::Up, Tab}}},
        {"AltGr+q, AltGr let go first",
         {{S::OpenAbout, {}}, {S::Down, AltGr}, {S::Down, Q}, {S::Up, AltGr}, {S::Up, Q}}},
        {"AltGr+q, q let go first",
         {{S::OpenAbout, {}}, {S::Down, AltGr}, {S::Down, Q}, {S::Up, Q}, {S::Up, AltGr}}},
        {"x held with auto-repeat",
         {{S::OpenAbout, {}}, {S::Down, X}, {S::Repeat, X}, {S::Repeat, X}, {S::Repeat, X}, {S::Up, X}}},
        {"Shift+1 held with auto-repeat, Shift let go first",
         {{S::OpenAbout, {}},
          {S::Down, Shift},
          {S::Down, One},
          {S::Repeat, One},
          {S::Up, Shift},
          {S::Repeat, One},
          {S::Up, One}}},
        // Its first repeat closes the window.
        {"x held when About opens",
         {{S::Down, X}, {S::OpenAbout, {}}, {S::Repeat, X}, {S::Repeat, X}, {S::Up, X}}},
        {"x held when About opens, q pressed",
         {{S::Down, X}, {S::OpenAbout, {}}, {S::Down, Q}, {S::Up, X}, {S::Up, Q}}},
        {"Shift held when About opens, 1 pressed",
         {{S::Down, Shift}, {S::OpenAbout, {}}, {S::Down, One}, {S::Up, Shift}, {S::Up, One}}},
        {"Ctrl alone", {{S::OpenAbout, {}}, {S::Down, Ctrl}, {S::Up, Ctrl}}},
        {"Ctrl+L", {{S::OpenAbout, {}}, {S::Down, Ctrl}, {S::Down, L}, {S::Up, L}, {S::Up, Ctrl}}},
        {"x and q, x let go first", {{S::OpenAbout, {}}, {S::Down, X}, {S::Down, Q}, {S::Up, X}, {S::Up, Q}}},
    };
    // Two modifiers and a key let go in every order: Ctrl+Shift+1 and
    // Ctrl+AltGr+q.
    for (const auto& [first, second, key] :
         {std::array<Key, 3>{Ctrl, Shift, One}, std::array<Key, 3>{Ctrl, AltGr, Q}})
    {
        std::array<Key, 3> order = {first, second, key};
        std::sort(order.begin(), order.end());
        do
        {
            std::vector<Step> steps = {
                {S::OpenAbout, {}}, {S::Down, first}, {S::Down, second}, {S::Down, key}};
            for (Key up : order)
                steps.push_back({S::Up, up});
            cases.emplace_back("modifiers let go in any order", steps);
        } while (std::next_permutation(order.begin(), order.end()));
    }

    for (const bool scanCodes : {true, false})
    {
        for (const auto& [name, steps] : cases)
        {
            SCOPED_TRACE(name + ": " + Describe(steps) + (scanCodes ? " (scan codes)" : " (no scan codes)"));
            Keyboard keyboard(*box, scanCodes);
            bool closed = false;
            for (const Step& step : steps)
            {
                switch (step.kind)
                {
                case Step::OpenAbout:
                    OpenAbout();
                    box->clear();
                    toggles = 0;
                    break;
                case Step::Down:
                    keyboard.Down(step.key);
                    break;
                case Step::Up:
                    keyboard.Up(step.key);
                    break;
                case Step::Repeat:
                    keyboard.Repeat(step.key);
                    break;
                }
                if (step.kind != Step::Up && step.kind != Step::OpenAbout && !closed)
                {
                    EXPECT_EQ(CSplashWnd::Current(), nullptr) << "the first press closes it";
                    closed = true;
                }
            }
            EXPECT_TRUE(closed);
            EXPECT_EQ(box->text(), QString()) << "nothing of the stroke reached the window behind";
            EXPECT_EQ(toggles, 0) << "nor fired a shortcut there";
            ExpectKeysArriveAgain(keyboard);
            // A stroke this case left open would take the next case's keys:
            // the application losing the keyboard ends it.
            QEvent deactivate(QEvent::ApplicationDeactivate);
            QApplication::sendEvent(qApp, &deactivate);
            zyn::test::DeliverPendingEvents();
        }
    }
}

// A stroke whose keys never all come up (a release went elsewhere) ends
// anyway once the keyboard moves on or has been quiet for a while.
TEST_F(AboutKeyStroke, AStrokeLeftOpenEndsWhenTheKeyboardMovesOnOrGoesQuiet)
{
    QWidget other;
    other.resize(200, 100);
    const struct
    {
        const char* name;
        std::function<void()> moveOn;
    } bounds[] = {
        {"a click", [this] { Click(*box); }},
        {"the application loses the keyboard",
         []
         {
             QEvent deactivate(QEvent::ApplicationDeactivate);
             QApplication::sendEvent(qApp, &deactivate);
         }},
        {"another window takes the keyboard",
         [&other]
         {
             other.show();
             other.activateWindow();
             ASSERT_TRUE(zyn::test::RunEventLoopUntil(
                 [&other] { return QGuiApplication::focusWindow() == other.windowHandle(); }));
         }},
        {"no key for the quiet time", [this] { clock.Advance(CSplashWnd::kKeyStrokeQuietMs); }},
    };
    for (const auto& bound : bounds)
    {
        SCOPED_TRACE(bound.name);
        Keyboard keyboard(*box, true);
        OpenAbout();
        box->clear();
        keyboard.Down(X); // its release never comes
        ASSERT_EQ(CSplashWnd::Current(), nullptr);
        // Just short of the quiet time, a key is still part of the stroke.
        clock.Advance(CSplashWnd::kKeyStrokeQuietMs - 1);
        keyboard.Type({Q});
        EXPECT_EQ(box->text(), QString());
        bound.moveOn();
        ExpectKeysArriveAgain(keyboard);
        other.hide();
        QApplication::setActiveWindow(behind.get());
        zyn::test::DeliverPendingEvents();
    }
}

// Help > About over the running suite, closed by Shift+1 with Shift let go
// first; what is typed next shows in the Output bar's find box and Alt+F
// opens the File menu. The keys are the platform's events as a test can make
// them here (without scan codes); the real keyboard's are below.
class AboutOverTheSuite : public shelltest::ShellTest
{
protected:
    void StartSuite()
    {
        StartShell({"ToolA"}, [](CProjMgrApp& app)
                   { zyn::ParseCommandLine(app.GetCommandLineInfo(), {CString("/nosplash")}); });
        Frame().resize(1000, 640);
        Frame().show();
        ASSERT_NE(QVOutputBar::GetInstance(), nullptr);
        findBox = QVOutputBar::GetInstance()->GetFindBox()->lineEdit();
        ASSERT_NE(findBox, nullptr);
        findBox->clear();
    }
    void OpenAbout()
    {
        ASSERT_TRUE(zyn::DispatchCommand(App(), CProjMgrApp::ID_APP_ABOUT));
        CSplashWnd* about = CSplashWnd::Current();
        ASSERT_NE(about, nullptr);
        ASSERT_TRUE(zyn::test::RunEventLoopUntil([about] { return zyn::test::AnimationsStopped(about); }));
    }
    // The main window with the About window over it, as the user sees it.
    void SaveAboutOverFrame(const char* name)
    {
        QPixmap shot = Frame().grab();
        if (CSplashWnd* about = CSplashWnd::Current())
        {
            QPainter painter(&shot);
            painter.drawPixmap(Frame().mapFromGlobal(about->mapToGlobal(QPoint(0, 0))), about->grab());
        }
        Save(shot, name);
    }
    static void Save(const QPixmap& shot, const char* name)
    {
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
        const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromUtf8(name));
        ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
        std::printf("screenshot: %s\n", file.toUtf8().constData());
    }
    static QMenu* OpenMenu()
    {
        zyn::test::RunEventLoopUntil(
            [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; });
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    void TearDown() override
    {
        // The real X server's test runs the suite in a process of its own
        // only: this one may have no application.
        if (QCoreApplication::instance())
        {
            CSplashWnd::CloseSplash();
            zyn::test::RunEventLoopFor(5);
        }
        CSplashWnd::SetSplashSwitch(false);
        ShellTest::TearDown();
    }

    QLineEdit* findBox = nullptr;
};

TEST_F(AboutOverTheSuite, ShiftLetGoFirstThenTypingShowsInTheFindBox)
{
    zyn::test::FakeClock clock(1000);
    StartSuite();
    OpenAbout();
    QApplication::setActiveWindow(&Frame());
    findBox->setFocus();
    SaveAboutOverFrame("about-before-shift-1.png");

    Keyboard keyboard(*findBox, false);
    keyboard.Down(Shift);
    keyboard.Down(One);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    keyboard.Up(Shift);
    keyboard.Up(One);
    keyboard.Type({L, A, M, P});
    EXPECT_EQ(findBox->text(), QStringLiteral("lamp"));
    Save(Frame().grab(), "about-shift-1-then-find-box-typed.png");

    keyboard.Down(Alt);
    keyboard.Type({F});
    keyboard.Up(Alt);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr) << "Alt+F opens the File menu";
    EXPECT_EQ(menu->title(), QStringLiteral("&File"));
    menu->close();
}

// The same on a real X server with the real keyboard's events, scan codes
// and all, in a process of its own on the xcb platform.
TEST_F(AboutOverTheSuite, OnARealXServerShiftLetGoFirstThenTypingShowsInTheFindBox)
{
    // The fresh process below runs this test again up to there: it uses the
    // server this process started.
    constexpr const char* kServerVariable = "ZYN_TEST_X_SERVER";
    if (!zyn::test::RealKeyboard::Built())
        GTEST_SKIP()
            << "built without the X test library (scripts/install-deps installs libxtst-dev); the same "
               "keys run above as Qt key events";
    std::unique_ptr<zyn::test::XServer> server;
    // The fresh process ends abruptly, without its clean-ups: what it makes
    // in its temporary folder goes with this one.
    std::unique_ptr<zyn::test::TempDir> temporary;
    if (!std::getenv(kServerVariable))
    {
        server = std::make_unique<zyn::test::XServer>();
        if (server->Display().empty())
            GTEST_SKIP() << "no X server can be had: " << server->Why();
        temporary = std::make_unique<zyn::test::TempDir>();
    }
    const std::string display = server ? server->Display() : std::getenv(kServerVariable);
    const std::string folder = temporary ? temporary->path().string() : std::getenv("TMPDIR");
    // The X keyboard library hands strndup a buffer that is not closed by a
    // zero, which is correct for strndup; the run's strict string checks
    // would take it for an overflow, so the xcb process goes without them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : std::string()) + "strict_string_checks=0";
    zyn::test::InAFreshProcess(
        {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, std::string(kServerVariable) + "=" + display,
         "TMPDIR=" + folder, asanOptions},
        [this]
        {
            zyn::test::RealKeyboard keyboard;
            ASSERT_TRUE(keyboard.Usable()) << "the X server has XTEST";
            zyn::test::FakeClock clock(1000);
            StartSuite();
            ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
            ASSERT_TRUE(zyn::test::RunEventLoopUntil([this] { return Frame().windowHandle()->isExposed(); }));
            OpenAbout();
            // The desktop keeps the keyboard with the main window.
            Frame().activateWindow();
            ASSERT_TRUE(zyn::test::RunEventLoopUntil(
                [this] { return QGuiApplication::focusWindow() == Frame().windowHandle(); }));
            findBox->setFocus();
            zyn::test::DeliverPendingEvents();
            // What the screen shows of the main window and the About window.
            const QRect seen = Frame().frameGeometry().united(CSplashWnd::Current()->geometry());
            const auto grabScreen = [seen] {
                return QGuiApplication::primaryScreen()->grabWindow(0, seen.x(), seen.y(), seen.width(),
                                                                    seen.height());
            };
            Save(grabScreen(), "xvfb-about-open.png");

            keyboard.Down("Shift_L");
            keyboard.Down("1");
            keyboard.Up("Shift_L");
            keyboard.Up("1");
            ASSERT_TRUE(zyn::test::RunEventLoopUntil([] { return CSplashWnd::Current() == nullptr; }))
                << "Shift+1 closed the About window";
            keyboard.Type("lamp");
            EXPECT_TRUE(
                zyn::test::RunEventLoopUntil([this] { return findBox->text() == QStringLiteral("lamp"); }))
                << "the find box shows \"" << findBox->text().toStdString() << "\"";
            zyn::test::DeliverPendingEvents();
            Save(grabScreen(), "xvfb-about-shift-1-then-find-box-typed.png");

            keyboard.Down("Alt_L");
            keyboard.Type("f");
            keyboard.Up("Alt_L");
            QMenu* menu = OpenMenu();
            ASSERT_NE(menu, nullptr) << "Alt+F opens the File menu";
            EXPECT_EQ(menu->title(), QStringLiteral("&File"));
            zyn::test::DeliverPendingEvents();
            Save(grabScreen(), "xvfb-alt-f-file-menu.png");
            menu->close();
        });
}
} // namespace
} // namespace aboutstroke
