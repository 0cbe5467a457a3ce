// The projector file list dialog: adding, changing, removing, switching
// and ordering files; OK stores the list, Cancel stores nothing.
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"
#include "projector/tool/ProjectorFileDlg.h"
#include "projector/tool/ProjectorFileList.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

#include <cstdio>
#include <deque>
#include <fstream>

namespace
{
using namespace zyn::test;

// The dialog's file picker is replaced by a queue, so a test first fills `chosen` and then calls
// OnAdd or OnChange. The dialog reads its list when it is constructed, so the list has to be saved
// before that.
class ProjectorFileDlgTest : public testing::Test
{
protected:
    ProjectorFileDlgTest()
    {
        EnsureApplication();
        ProjectorFileDlg::SetFileChooser(
            [this](QWidget*, const CString& current)
            {
                // Recorded before the queue is looked at, so a call that ends in a cancel is noted
                // too.
                suggested.push_back(current.str());
                // An empty queue acts as a cancelled picker: the empty path means no choice.
                if (chosen.empty())
                    return CString();
                CString next(chosen.front().c_str());
                chosen.pop_front();
                return next;
            });
    }
    // The chooser is static and holds `this`, so it must be taken out before the fixture is gone.
    ~ProjectorFileDlgTest() override { ProjectorFileDlg::SetFileChooser(nullptr); }

    CString File(const std::string& name)
    {
        std::ofstream(dir / name) << "<p/>";
        return CString((dir / name).string().c_str());
    }
    static std::vector<std::string> Lines(const ProjectorFileDlg& dialog)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < dialog.GetList()->count(); ++i)
        {
            QListWidgetItem* item = dialog.GetList()->item(i);
            // One string for each row, such as "[x] /tmp/a.projector", lets a single comparison
            // cover order, check marks and text.
            lines.push_back((item->checkState() == Qt::Checked ? "[x] " : "[ ] ") + item->text().toStdString());
        }
        return lines;
    }
    std::string Short(const CString& path) const { return path.str().substr(dir.path().string().size() + 1); }
    static QPushButton* ButtonById(ProjectorFileDlg& dialog, const char* text)
    {
        // The whole caption must match, with its ampersand: "Move &Up", not "Move Up".
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8(text))
                return button;
        return nullptr;
    }

    TempProfile profile;
    TempDir dir;
    ScriptedMessageBox boxes;
    // Paths the picker will hand out, one for each call, from the front.
    std::deque<std::string> chosen;
    // The current path the dialog passed to the picker on each call, the latest at the back.
    std::vector<std::string> suggested;
};

TEST_F(ProjectorFileDlgTest, ListsTheStoredFilesWithMissingOnesUncheckedAndKept)
{
    const CString a = File("a.projector");
    const CString gone((dir / "gone.projector").string().c_str());
    // The states are chosen against what the rows will show: the file that exists is off and the
    // missing one is on.
    ProjectorFileList::Save(profile.profile(), {{a, false}, {gone, true}});
    ProjectorFileDlg dialog;
    EXPECT_EQ(Lines(dialog),
              (std::vector<std::string>{"[ ] " + a.str(), "[ ] File not found! - " + gone.str()}));
    // Nothing is selected: only Add works.
    EXPECT_FALSE(ButtonById(dialog, "&Change...")->isEnabled());
    EXPECT_FALSE(ButtonById(dialog, "&Remove")->isEnabled());
    EXPECT_FALSE(ButtonById(dialog, "Move &Up")->isEnabled());
    EXPECT_FALSE(ButtonById(dialog, "Move &Down")->isEnabled());
    dialog.accept();
    // The missing file is shown unchecked but is stored as enabled again, so an untouched row
    // keeps its stored state and the file loads once it is back.
    EXPECT_EQ(ProjectorFileList::Load(profile.profile()),
              (std::vector<ProjectorFileEntry>{{a, false}, {gone, true}}));
}

TEST_F(ProjectorFileDlgTest, AddsRemovesEnablesAndOrdersFilesAndOkStoresThem)
{
    const CString a = File("a.projector");
    const CString b = File("b.projector");
    const CString c = File("c.projector");
    ProjectorFileList::Save(profile.profile(), {{a, true}});
    ProjectorFileDlg dialog;

    // Each OnAdd takes one path, so b is added before c.
    chosen = {b.str(), c.str()};
    dialog.OnAdd();
    dialog.OnAdd();
    // The rows are now a, b, c. The new line becomes the current one, which is why the moves below
    // act on c.
    EXPECT_EQ(dialog.GetList()->currentRow(), 2);
    EXPECT_FALSE(ButtonById(dialog, "Move &Down")->isEnabled()); // the last line
    EXPECT_TRUE(ButtonById(dialog, "Move &Up")->isEnabled());

    // Switch b off with its check box, move c to the top, remove a.
    dialog.GetList()->item(1)->setCheckState(Qt::Unchecked);
    // Two steps take c from row 2 to row 0: a, b, c becomes a, c, b and then c, a, b. The
    // selection moves along with the line, otherwise the second call would move another file.
    dialog.OnMoveUp();
    dialog.OnMoveUp();
    EXPECT_EQ(dialog.GetList()->currentRow(), 0);
    EXPECT_FALSE(ButtonById(dialog, "Move &Up")->isEnabled()); // the first line
    EXPECT_EQ(Lines(dialog), (std::vector<std::string>{"[x] " + c.str(), "[x] " + a.str(), "[ ] " + b.str()}));
    dialog.GetList()->setCurrentRow(1);
    // The answer is queued first because OnRemove asks before it removes the line.
    boxes.Answer(zyn::IDOK);
    dialog.OnRemove();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.str(), "Remove " + a.str() + "?");
    // The rows left are c, b. Moving c down gives b, c, the order stored below, with b still off.
    dialog.GetList()->setCurrentRow(0);
    dialog.OnMoveDown();

    dialog.accept();
    EXPECT_EQ(ProjectorFileList::Load(profile.profile()), (std::vector<ProjectorFileEntry>{{b, false}, {c, true}}));
}

TEST_F(ProjectorFileDlgTest, ADuplicateInAnyCaseIsAskedAboutAndABarredPathRefused)
{
    const CString a = File("a.projector");
    const CString b = File("b.projector");
    ProjectorFileList::Save(profile.profile(), {{a, true}, {b, true}});
    ProjectorFileDlg dialog;
    std::string upper = a.str();
    // "a.projector" has 11 characters, so this position is its first letter. The new path differs
    // from the stored one in that letter's case only.
    upper.replace(upper.size() - 11, 1, "A");

    // The same path is picked twice, so that the two answers below, No and then Yes, can be told
    // apart by the number of entries.
    chosen = {upper, upper};
    boxes.Answer(zyn::IDNO);
    boxes.Answer(zyn::IDYES);
    dialog.OnAdd(); // declined
    dialog.OnAdd(); // added anyway
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text.str(), ProjectorFileDlg::kAddAgain);
    // Two stored files and the one added after Yes. The declined one left nothing behind.
    EXPECT_EQ(dialog.GetEntries().size(), 3u);

    // Changing b into a's path asks too, and No keeps b.
    dialog.GetList()->setCurrentRow(1);
    chosen = {a.str()};
    boxes.Answer(zyn::IDNO);
    dialog.OnChange();
    // The picker for a change starts from the path of the selected line.
    EXPECT_EQ(suggested.back(), b.str());
    EXPECT_EQ(boxes.shown().back().text.str(), ProjectorFileDlg::kChangeAgain);
    EXPECT_EQ(dialog.GetEntries()[1].path, b);

    // The file need not exist, as the bar in its name is enough for a refusal. The count stays at
    // 3.
    chosen = {(dir / "x|y.projector").string()};
    boxes.Answer(zyn::IDOK);
    dialog.OnAdd();
    EXPECT_EQ(dialog.GetEntries().size(), 3u);
}

TEST_F(ProjectorFileDlgTest, CancelStoresNothingAndTheSizeIsRemembered)
{
    const CString a = File("a.projector");
    ProjectorFileList::Save(profile.profile(), {{a, true}});
    {
        ProjectorFileDlg dialog;
        chosen = {File("b.projector").str()};
        dialog.OnAdd();
        dialog.GetList()->item(0)->setCheckState(Qt::Unchecked);
        // The size is stored as width x height and, unlike the list, also on Cancel.
        dialog.resize(610, 333);
        dialog.reject();
    }
    EXPECT_EQ(ProjectorFileList::Load(profile.profile()), (std::vector<ProjectorFileEntry>{{a, true}}));
    EXPECT_EQ(profile.profile().GetProfileString("Settings", "ProjectorFileDlg").str(), "610x333");
    ProjectorFileDlg again;
    // The size is already restored by the constructor, before the dialog is shown.
    EXPECT_EQ(again.size(), QSize(610, 333));
}

TEST_F(ProjectorFileDlgTest, Screenshot)
{
    // The folder "old" is never created, so this line shows the text for a missing file.
    const CString gone((dir / "old/lobby.projector").string().c_str());
    ProjectorFileList::Save(profile.profile(),
                            {{File("demo.projector"), true}, {File("service.projector"), false}, {gone, true}});
    ProjectorFileDlg dialog;
    // The middle of three rows is neither first nor last, so the picture shows both move buttons
    // enabled.
    dialog.GetList()->setCurrentRow(1);
    dialog.show();
    // Gives the window time to be laid out and painted before it is grabbed.
    RunEventLoopFor(50);
    const QPixmap shot = dialog.grab();
    ASSERT_FALSE(shot.isNull());
    // The folder is relative to the working directory of the test run. mkpath also succeeds when
    // it already exists.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("projector-file-list.png"));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
    dialog.reject();
}
} // namespace
