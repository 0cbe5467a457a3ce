#include "projector/FunctionTestSupport.h"

#include "platform/gui/CommandActions.h"
#include "projector/functions/ImageWindow.h"
#include "support/GuiApplication.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

namespace
{
using zyn::test::Describe;

// Image windows on the offscreen platform. The monitor choice needs two
// screens: CTest runs it alone with the configuration
// tests/projector/two-screens.json (entry
// zyn_projector_tests_ImageWindowTest.MonitorChoiceAndFallback) and leaves it
// out of the other runs; a run with one screen skips it.
class ImageWindowTest : public zyn::test::FunctionTest
{
protected:
    ImageWindowTest()
    {
        zyn::test::EnsureApplication();
        QImage image(160, 96, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(0x20, 0x40, 0x80));
        painter.fillRect(QRect(0, 0, 80, 48), QColor(0xE0, 0xC0, 0x20));
        painter.fillRect(QRect(80, 48, 80, 48), QColor(0x30, 0xA0, 0x50));
        painter.setPen(Qt::white);
        painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
        painter.end();
        png = (folder / "pattern.png").string();
        image.save(QString::fromStdString(png), "PNG");
    }
    ~ImageWindowTest() override
    {
        Call("CloseImage");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::uint32_t Display(int fullScreen, int monitor, const std::string& file = {})
    {
        const std::string path = file.empty() ? png : file;
        const Value id = Call("DisplayImage", {Value(path.c_str()), Value(fullScreen), Value(monitor)});
        EXPECT_TRUE(id.IsType(Value::Type::Unsigned));
        return static_cast<unsigned int>(id);
    }
    static CImageFrame* Frame(std::uint32_t id)
    {
        for (CImageFrame* frame : CImageTemplate::Instance().GetFrames())
            if (frame->GetIdentity() == id)
                return frame;
        return nullptr;
    }
    static std::vector<std::uint32_t> OpenIds()
    {
        std::vector<std::uint32_t> ids;
        for (CImageFrame* frame : CImageTemplate::Instance().GetFrames())
            ids.push_back(frame->GetIdentity());
        return ids;
    }
    static void PressEscape(QWidget* target)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QCoreApplication::processEvents();
    }

    zyn::test::TempDir folder;
    std::string png;
};

TEST_F(ImageWindowTest, EachImageGetsItsOwnWindowAndIdentity)
{
    const std::uint32_t first = Display(0, -1);
    const std::uint32_t second = Display(0, -1);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(OpenIds(), (std::vector<std::uint32_t>{first, second}));
    CImageFrame* frame = Frame(first);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle().toStdString(), png);
    EXPECT_EQ(frame->GetView()->GetScrollSize(), QSize(160, 96));

    // Closing one leaves the other; an unknown identity closes nothing.
    EXPECT_EQ(Describe(Call("CloseImage", {Value(first)})), Describe(Value(1)));
    EXPECT_EQ(OpenIds(), (std::vector<std::uint32_t>{second}));
    EXPECT_EQ(Describe(Call("CloseImage", {Value(second + 100)})), Describe(Value(1)));
    EXPECT_EQ(OpenIds(), (std::vector<std::uint32_t>{second}));
    const std::uint32_t third = Display(0, -1);
    EXPECT_EQ(third, second + 1);
    EXPECT_EQ(Describe(Call("closeimage")), Describe(Value(1)));
    EXPECT_TRUE(OpenIds().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The program ends when its main window closes, however many image windows
// are open (one of them full screen on the projector), and takes them along.
TEST_F(ImageWindowTest, ClosingTheMainWindowEndsTheProgramAndClosesTheImages)
{
    // A window that another test left open would keep the program running by
    // itself and hide what this test looks at.
    for (QWidget* window : QApplication::topLevelWidgets())
        ASSERT_FALSE(window->isVisible() && window->testAttribute(Qt::WA_QuitOnClose))
            << "left open: " << window->metaObject()->className() << " "
            << window->windowTitle().toStdString();

    QMainWindow mainWindow;
    mainWindow.setWindowTitle("main");
    mainWindow.show();
    Display(1, -1);
    Display(0, -1);
    ASSERT_EQ(OpenIds().size(), 2u);

    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(7);
    });
    watchdog.start(zyn::test::kEventWaitMs);
    QTimer::singleShot(0, &mainWindow, [&] { mainWindow.close(); });
    const int code = QCoreApplication::exec();
    EXPECT_FALSE(timedOut) << "the event loop kept running";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(OpenIds().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ImageWindowTest, EscapeAndTheMenuToggleFullScreen)
{
    const std::uint32_t id = Display(1, 0);
    CImageFrame* frame = Frame(id);
    ASSERT_NE(frame, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->IsFullScreen());
    EXPECT_TRUE(frame->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(frame->menuBar()->isVisible());
    EXPECT_EQ(frame->geometry(), frame->screen()->geometry()) << "full screen covers the monitor";

    // Esc reaches the frame from the view that has the focus.
    PressEscape(frame->GetView());
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_FALSE(frame->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(frame->menuBar()->isVisible());
    PressEscape(frame->GetView()->viewport());
    EXPECT_TRUE(frame->IsFullScreen());

    QAction* toggle = zyn::FindCommandAction(*frame->menuBar(), CImageFrame::kFullScreenCommand);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text().toStdString(), "&Full-Screen (Esc)");
    toggle->trigger();
    EXPECT_FALSE(frame->IsFullScreen());

    QAction* close = zyn::FindCommandAction(*frame->menuBar(), CImageView::kCloseCommand);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text().toStdString(), "&Close");
    close->trigger();
    EXPECT_TRUE(OpenIds().empty());
}

TEST_F(ImageWindowTest, MonitorChoiceAndFallback)
{
    const std::vector<QRect> monitors = CImageTemplate::EnumerateMonitors();
    if (monitors.size() < 2)
        GTEST_SKIP()
            << "needs two screens (QT_QPA_PLATFORM=offscreen:configfile=tests/projector/two-screens.json)";
    ASSERT_EQ(monitors[0], QGuiApplication::primaryScreen()->geometry()) << "the primary monitor comes first";

    CImageFrame* onPrimary = Frame(Display(0, 0));
    CImageFrame* onSecond = Frame(Display(0, 1));
    CImageFrame* fallback = Frame(Display(0, 5));
    ASSERT_TRUE(onPrimary && onSecond && fallback);
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitors[0].contains(onPrimary->frameGeometry().center()));
    EXPECT_EQ(onSecond->frameGeometry().topLeft(), monitors[1].topLeft());
    EXPECT_EQ(onSecond->screen()->geometry(), monitors[1]);
    // An index beyond the monitors leaves the window where it opened.
    EXPECT_TRUE(monitors[0].contains(fallback->frameGeometry().center()));
    EXPECT_EQ(fallback->frameGeometry().topLeft(), onPrimary->frameGeometry().topLeft());

    // Full screen on the second monitor covers that monitor.
    CImageFrame* full = Frame(Display(1, 1));
    ASSERT_NE(full, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(full->geometry(), monitors[1]);
    PressEscape(full->GetView());
    EXPECT_TRUE(monitors[1].contains(full->frameGeometry().center())) << "restored on the same monitor";
}

TEST_F(ImageWindowTest, AFileThatCannotBeDecodedGivesAnEmptyWindow)
{
    // No message box may come (the test main fails on any).
    const std::string text = zyn::test::WriteText(folder / "notes.png", "not an image");
    CImageFrame* frame = Frame(Display(0, 0, text));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetView()->GetScrollSize(), QSize(0, 0));
    EXPECT_EQ(frame->windowTitle().toStdString(), text);
    CImageFrame* missing = Frame(Display(0, 0, (folder / "absent.png").string()));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->GetView()->GetImage().isNull());
}

TEST_F(ImageWindowTest, ScreenshotOfASmallImageCentred)
{
    CImageFrame* frame = Frame(Display(0, 0));
    ASSERT_NE(frame, nullptr);
    frame->resize(360, 260); // larger than the image: it sits in the middle
    const QWidget* image = frame->GetView()->widget();
    const auto centred = [&]
    {
        const QSize viewport = frame->GetView()->viewport()->size();
        return frame->size() == QSize(360, 260) &&
               image->geometry().topLeft() ==
                   QPoint((viewport.width() - 160) / 2, (viewport.height() - 96) / 2);
    };
    EXPECT_TRUE(zyn::test::RunEventLoopUntil(centred)) << "laid out for the new size";
    const QSize viewport = frame->GetView()->viewport()->size();
    EXPECT_EQ(image->geometry().topLeft(),
              QPoint((viewport.width() - 160) / 2, (viewport.height() - 96) / 2));

    const QPixmap shot = frame->grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file =
        QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("image-window.png"));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
} // namespace
