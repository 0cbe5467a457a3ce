// Help > About over the Flash Loader: the keys pressed while the About window
// is shown close it and change nothing in the window behind, which has the
// keyboard (the desktop never gives a window of the About window's kind the
// keys): its image file stays as it was, Ctrl+L leaves logging as it was.
#include "app/help/CSplashWnd.h"
#include "app/shell/MainFrameResources.h"
#include "flash/loader/CFlashLdrView.h"
#include "flash/loader/ProjMgrIF.h"
#include "log/core/OutputSettings.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/Document.h"
#include "projector/DemoPanelSupport.h"
#include "projector/ProjectorShell.h"
#include "support/GuiApplication.h"
#include "support/HelpPageTerms.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
class AboutWindow : public zyn::test::ProjectorShell
{
protected:
    AboutWindow() { setup.toolsToLoad = CString(ProjrCtrlTool::kClassName) + "," + ProjMgrIF::kClassName; }
    ~AboutWindow() override
    {
        CSplashWnd::CloseSplash();
        CSplashWnd::SetSplashSwitch(false);
    }

    // The Flash Loader open, its image file box with the keyboard.
    void OpenFlashLoader()
    {
        Start({CString("/nosplash")});
        Frame().resize(1100, 800);
        Frame().show();
        ASSERT_TRUE(ProjMgrIF::Get()->ShowTool());
        zyn::test::RunEventLoopFor(50);
        zyn::Document* document = ProjMgrIF::Get()->GetDocument();
        ASSERT_TRUE(document && !document->GetViews().empty());
        auto* image = dynamic_cast<QComboBox*>(
            zyn::FindControl(*document->GetViews().front(), CFlashLdrView::kImageCombo));
        ASSERT_TRUE(image && image->lineEdit());
        imageField = image->lineEdit();
        FocusImageField();
    }
    // Where the desktop keeps the keyboard while the About window shows.
    void FocusImageField()
    {
        QApplication::setActiveWindow(&Frame());
        imageField->setFocus();
        imageField->end(false);
    }
    ScopedToolClass flashClass{ProjMgrIF::kClassName, [] { return std::make_unique<ProjMgrIF>(); }};
    QLineEdit* imageField = nullptr;
};

TEST_F(AboutWindow, KeysCloseItAndChangeNothingBehindIt)
{
    zyn::test::ExpectPageSays("main-window.html", "While it is shown it takes the keys: a click on it or a key "
                                                  "closes it, and the key goes to no other window.");
    OpenFlashLoader();
    // Without the About window, the box takes what is typed.
    const QString image = imageField->text();
    QTest::keyClick(imageField, Qt::Key_Y);
    ASSERT_EQ(imageField->text(), image + QStringLiteral("y"));
    imageField->setText(image);
    // ... and Ctrl+L switches logging to the file (back again with a second).
    const bool logging = OutputSettings::GetInstance().logToFile;
    QTest::keyClick(imageField, Qt::Key_L, Qt::ControlModifier);
    ASSERT_NE(OutputSettings::GetInstance().logToFile, logging);
    QTest::keyClick(imageField, Qt::Key_L, Qt::ControlModifier);
    ASSERT_EQ(OutputSettings::GetInstance().logToFile, logging);

    const struct
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"x", Qt::Key_X, {}},
        {"a", Qt::Key_A, {}},
        {"Ctrl+L", Qt::Key_L, Qt::ControlModifier},
        {"Space", Qt::Key_Space, {}},
        {"Return", Qt::Key_Return, {}},
        {"Escape", Qt::Key_Escape, {}},
        {"Ctrl", Qt::Key_Control, Qt::ControlModifier},
    };
    for (const auto& key : keys)
    {
        SCOPED_TRACE(key.name);
        ASSERT_TRUE(Command(mainframe::ID_APP_ABOUT));
        CSplashWnd* about = CSplashWnd::Current();
        ASSERT_NE(about, nullptr);
        ASSERT_TRUE(zyn::test::RunEventLoopUntil([about] { return zyn::test::AnimationsStopped(about); }))
            << "its entrance animation ended";
        FocusImageField();
        if (key.key == Qt::Key_X)
        {
            // The main window with the About window over it, as the user
            // sees it.
            QPixmap shot = Frame().grab();
            QPainter painter(&shot);
            painter.drawPixmap(Frame().mapFromGlobal(about->mapToGlobal(QPoint(0, 0))), about->grab());
            painter.end();
            QLabel view;
            view.setPixmap(shot);
            view.resize(shot.size());
            zyn::test::SaveShot(view, "about-over-flash-loader.png");
        }
        QTest::keyClick(imageField, key.key, key.modifiers);
        EXPECT_EQ(CSplashWnd::Current(), nullptr) << "the key closed it";
        EXPECT_EQ(imageField->text(), image);
        EXPECT_EQ(OutputSettings::GetInstance().logToFile, logging);
        zyn::test::RunEventLoopFor(10);
    }
    zyn::test::SaveShot(Frame(), "about-keys-flash-loader-unchanged.png");
}
} // namespace
