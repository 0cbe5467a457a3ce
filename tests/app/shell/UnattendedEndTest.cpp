// Once a signal asked the program to end nobody answers a box: one that is up
// is closed with the answer that changes nothing, the code that raised it
// goes on with that answer, no new one waits, and every such text goes to the
// "Error Log". The boxes here are real windows (offscreen).
#include "app/shell/end/UnattendedEnd.h"
#include "app/SpineFixture.h"

#include "platform/MessageBoxService.h"
#include "platform/QtMessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "support/EventWait.h"
#include "support/GuiApp.h"
#include "support/GuiApplication.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using spine_test::ChannelLines;
using zyn::UnattendedEnd;

// Runs `whenUp` from the loop once a modal window other than those in
// `seen` is up (the box or dialog the test raised), and closes whatever is
// still up after the safety net, so that a test that went wrong fails
// rather than hangs.
class WhenAModalIsUp
{
public:
    explicit WhenAModalIsUp(std::function<void()> whenUp) : m_whenUp(std::move(whenUp))
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll,
                         [this]
                         {
                             QWidget* modal = QApplication::activeModalWidget();
                             if (!modal || modal == m_last)
                                 return;
                             m_last = modal;
                             ++shown;
                             if (m_whenUp)
                                 m_whenUp();
                         });
        m_poll.start(10);
        m_net.setSingleShot(true);
        QObject::connect(&m_net, &QTimer::timeout, &m_net,
                         [this]
                         {
                             fired = true;
                             while (QWidget* modal = QApplication::activeModalWidget())
                                 modal->close();
                         });
        m_net.start(zyn::test::kEventWaitMs);
    }

    int shown = 0;
    bool fired = false;

private:
    std::function<void()> m_whenUp;
    QWidget* m_last = nullptr;
    QTimer m_poll;
    QTimer m_net;
};

class UnattendedEndTest : public ::testing::Test
{
protected:
    void SetUp() override { zyn::test::GuiApp(); }
    void TearDown() override
    {
        end.reset();
        zyn::test::DeliverPendingEvents();
    }

    // Without their line ends.
    std::vector<std::string> ErrorLogLines() const
    {
        std::vector<std::string> lines;
        for (std::string line : errors.lines)
        {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    zyn::QtMessageBoxService windowBoxes;
    ChannelLines errors{"Error Log"};
    zyn::MessageBoxServiceOverride useWindowBoxes{windowBoxes};
    // Made as the signal is taken; the last to go.
    std::unique_ptr<UnattendedEnd> end;
};

// A box up as the end begins, of each style: closed with Cancel, No or
// Abort, or OK where it is the only button; the code that raised it gets
// that answer, and its text is in the "Error Log".
TEST_F(UnattendedEndTest, ABoxUpAsTheEndBeginsGetsTheAnswerThatChangesNothing)
{
    const struct
    {
        unsigned int type;
        int answer;
    } cases[] = {
        {zyn::MB_YESNO | zyn::MB_ICONQUESTION, zyn::IDNO},
        {zyn::MB_OKCANCEL, zyn::IDCANCEL},
        {zyn::MB_YESNOCANCEL, zyn::IDCANCEL},
        {zyn::MB_RETRYCANCEL | zyn::MB_ICONERROR, zyn::IDCANCEL},
        {zyn::MB_ABORTRETRYIGNORE, zyn::IDABORT},
        {zyn::MB_OK | zyn::MB_ICONWARNING, zyn::IDOK},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        end.reset(); // the window boxes again
        errors.lines.clear();
        WhenAModalIsUp up([this] { end = std::make_unique<UnattendedEnd>(false); });
        const int answer = zyn::MessageBox("Start the download?", c.type);
        EXPECT_FALSE(up.fired) << "the box stayed up";
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(ErrorLogLines(), std::vector<std::string>{"Start the download?"});
    }
}

// Two boxes, one inside the other (the failures told at shut-down, one
// after the other): both are closed, inner and outer, each with its answer,
// and the box the outer code raises next is not shown at all.
TEST_F(UnattendedEndTest, BoxesOneInsideTheOtherAreAllClosedAndTheNextIsNotShown)
{
    int inner = 0;
    WhenAModalIsUp up(
        [&]
        {
            if (up.shown == 1) // from the outer box's loop
                QTimer::singleShot(0,
                                   [&inner] { inner = zyn::MessageBox("The inner box", zyn::MB_OKCANCEL); });
            else
                end = std::make_unique<UnattendedEnd>(false);
        });
    const int outer = zyn::MessageBox("The outer box", zyn::MB_YESNO);
    const int next = zyn::MessageBox("The next box", zyn::MB_OK | zyn::MB_ICONERROR);
    EXPECT_FALSE(up.fired) << "a box stayed up";
    EXPECT_EQ(up.shown, 2);
    EXPECT_EQ(inner, zyn::IDCANCEL);
    EXPECT_EQ(outer, zyn::IDNO);
    EXPECT_EQ(next, zyn::IDOK);
    const std::vector<std::string> lines = ErrorLogLines();
    EXPECT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    for (const char* text : {"The inner box", "The outer box", "The next box"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text;
}

// A dialog of a tool run with exec() once the end began (a batch run's
// pause, a file dialog): closed with its Cancel (2), else No (7), else Abort
// (3), else as Escape closes it; never with OK, which would take what it
// holds. A box through the service is not shown: it answers at once, and a
// caption of its own goes with its text.
TEST_F(UnattendedEndTest, AfterTheEndBeganADialogIsClosedAsItShowsAndABoxIsNotShown)
{
    end = std::make_unique<UnattendedEnd>(false);
    EXPECT_FALSE(zyn::GetMessageBoxService().ShowsWindows());
    const struct
    {
        const char* name;
        std::vector<int> ids;
        int clicked; // 0: none, the dialog rejected
    } cases[] = {
        {"OK and Cancel", {zyn::IDOK, zyn::IDCANCEL}, zyn::IDCANCEL},
        {"Yes and No", {zyn::IDYES, zyn::IDNO}, zyn::IDNO},
        {"Retry and Abort", {zyn::IDRETRY, zyn::IDABORT}, zyn::IDABORT},
        {"OK alone", {zyn::IDOK}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QDialog dialog(nullptr);
        int clicked = 0;
        for (const int id : c.ids)
        {
            auto* button = new QPushButton(QString::number(id), &dialog); // owned by the dialog
            zyn::SetControlId(*button, id);
            QObject::connect(button, &QPushButton::clicked, &dialog,
                             [&clicked, &dialog, id]
                             {
                                 clicked = id;
                                 dialog.done(id == zyn::IDOK ? QDialog::Accepted : QDialog::Rejected);
                             });
        }
        WhenAModalIsUp up({});
        const int result = dialog.exec();
        EXPECT_FALSE(up.fired) << "the dialog stayed up";
        EXPECT_EQ(clicked, c.clicked);
        EXPECT_EQ(result, QDialog::Rejected);
    }

    WhenAModalIsUp up({});
    EXPECT_EQ(zyn::MessageBox("Timeout waiting for projector to be ready", zyn::MB_RETRYCANCEL,
                              "Command \"Power\""),
              zyn::IDCANCEL);
    EXPECT_EQ(up.shown, 0) << "a box was shown";
    EXPECT_EQ(ErrorLogLines(),
              std::vector<std::string>{"Command \"Power\": Timeout waiting for projector to be ready"});
}
} // namespace
