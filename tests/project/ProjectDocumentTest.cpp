#include "ProjectTestSupport.h"

#include "platform/gui/CmdUI.h"
#include "project/CProjectDoc.h"
#include "project/CProjectView.h"
#include "support/GuiApplication.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QPixmap>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using zyn::test::FakeProjectHost;
using zyn::test::TempDir;

namespace
{
bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}
} // namespace

TEST(ProjectDocument, ClosingReleasesTheLockOnceAndClosesTheTools)
{
    FakeProjectHost host;
    TempDir dir;
    const CString project(CString((dir.path() / "demo.project").string()));
    const CString lockPath = CProjectDoc::LockPathFor(project);
    EXPECT_EQ(lockPath, project + ".lock");

    CProjectDoc doc;
    EXPECT_EQ(doc.GetLockHandle(), -1);
    EXPECT_EQ(doc.GetLockPath(), CString(""));
    const int fd = ::open(lockPath, O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    doc.SetLock(fd, lockPath);

    doc.OnCloseDocument();
    EXPECT_FALSE(IsOpen(fd));
    EXPECT_FALSE(std::filesystem::exists(lockPath.str()));
    EXPECT_EQ(doc.GetLockHandle(), -1);
    EXPECT_EQ(doc.GetLockPath(), CString(""));

    // The number is free again and the next file gets it; a second close of
    // the document must leave that file alone.
    const CString other(CString((dir.path() / "other.txt").string()));
    const int reused = ::open(other, O_CREAT | O_RDWR, 0600);
    ASSERT_GE(reused, 0);
    doc.OnCloseDocument();
    EXPECT_TRUE(IsOpen(reused));
    EXPECT_TRUE(std::filesystem::exists(other.str()));
    ::close(reused);

    EXPECT_THAT(host.calls, testing::ElementsAre("close-tools", "close-tools"));
}

TEST(ProjectDocument, ClosingWithoutLockOnlyClosesTheTools)
{
    FakeProjectHost host;
    CProjectDoc doc;
    EXPECT_TRUE(doc.OnNewDocument());
    doc.OnCloseDocument();
    EXPECT_THAT(host.calls, testing::ElementsAre("close-tools"));
    EXPECT_EQ(doc.GetLockHandle(), -1);
}

TEST(ProjectDocument, TemplateStringsNameTheExtensions)
{
    EXPECT_THAT(CProjectDoc::kProjectTemplateString, testing::HasSubstr("\n.project\n"));
    EXPECT_THAT(CProjectDoc::kExportedProjectTemplateString, testing::HasSubstr("\n.exportedproject\n"));
}

TEST(ProjectView, AnEmptyPageWhosePrintCommandsAreDisabled)
{
    zyn::test::EnsureApplication();
    CProjectView view;
    for (std::uint32_t id :
         {CProjectView::ID_FILE_PRINT, CProjectView::ID_FILE_PRINT_DIRECT, CProjectView::ID_FILE_PRINT_PREVIEW})
    {
        zyn::CmdUIState ui(id);
        EXPECT_TRUE(view.OnCmdMsg(id, zyn::CmdMsg::UpdateUI, &ui)) << id;
        EXPECT_FALSE(ui.enabled) << id;
    }
    view.resize(240, 160);
    const QPixmap shot = view.grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("project-view.png"));
    ASSERT_TRUE(shot.save(file, "PNG"));
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
