// The projector-control tool in the shell: created by its class name at
// start-up, showing the demo panel, replacing its link when the settings
// change, and handing device debug text over from another thread.
#include "projector/ExecutorTestSupport.h"
#include "projector/ProjectorShell.h"

#include "app/shell/CMainFrame.h"
#include "app/shell/CProjMgrApp.h"
#include "app/tools/CSelectionPage.h"
#include "app/tools/ToolRegistry.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "log/LogTestSupport.h"
#include "log/core/LogChannel.h"
#include "log/core/LogListeners.h"
#include "platform/gui/CommandLineInfo.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/settings/Profile.h"
#include "projector/tool/ProjectorControlDocument.h"
#include "projector/tool/ProjectorFileList.h"
#include "projector/tool/ProjrCtrlTool.h"
#include "support/GuiApplication.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <gmock/gmock.h>

#include <QPointer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace
{
using namespace zyn::test;

// The demo panel of the source tree: under ZYN_TEST_SOURCE_DIR when set,
// else in the nearest folder above the working folder that holds it.
std::string SamplePath()
{
    const std::filesystem::path relative = "samples/demo.projector";
    if (const char* source = std::getenv("ZYN_TEST_SOURCE_DIR"))
        if (std::filesystem::exists(std::filesystem::path(source) / relative))
            return (std::filesystem::path(source) / relative).string();
    for (std::filesystem::path folder = std::filesystem::current_path(); !folder.empty();
         folder = folder.parent_path())
    {
        if (std::filesystem::exists(folder / relative))
            return (folder / relative).string();
        if (folder == folder.parent_path())
            break;
    }
    return relative.string();
}

std::vector<std::string> Children(QTreeWidgetItem* item)
{
    std::vector<std::string> names;
    for (int i = 0; item && i < item->childCount(); ++i)
        names.push_back(item->child(i)->text(0).toStdString());
    return names;
}

class ProjectorToolTest : public testing::Test
{
protected:
    ProjectorToolTest()
    {
        EnsureApplication();
        FieldList::DeleteInstance();
        I2CConsumer::DeleteInstance();
        I2CDriverTable::Instance().Set(3,
                                       [this](tostream*, int)
                                       {
                                           auto link = std::make_unique<FakeI2C>();
                                           links.push_back(link.get());
                                           return link;
                                       });
        SetI2CInterfaceType(3);
        ProjectorFileList::Save(profile.profile(), {{CString(SamplePath().c_str()), true}});
    }
    ~ProjectorToolTest() override
    {
        app.reset();
        I2CConsumer::DeleteInstance();
        FieldList::DeleteInstance();
    }

    void Start(std::vector<CString> arguments = {})
    {
        zyn::test::StartProjectorSuite(app, tool, std::move(arguments));
    }
    CMainFrame& Frame() { return *static_cast<CMainFrame*>(app->GetMainFrame()); }
    std::vector<std::string> PageNames() const
    {
        std::vector<std::string> names;
        for (CSelectionPage* page : tool->GetDocument()->GetPages())
            names.push_back(page->GetName().str());
        return names;
    }

    TempProfile profile;
    I2CDriverTable::Override driverTable;
    ScopedToolClass toolClass{ProjrCtrlTool::kClassName, [] { return std::make_unique<ProjrCtrlTool>(); }};
    ScriptedMessageBox boxes;
    std::vector<FakeI2C*> links; // owned by the tool; only the newest is alive
    std::unique_ptr<CProjMgrApp> app;
    ProjrCtrlTool* tool = nullptr;
};

TEST_F(ProjectorToolTest, StartsInTheShellAndShowsTheSamplePagesInTheProjectBar)
{
    Start();
    EXPECT_EQ(app->FindActiveTool("Projector Control"), tool);
    ASSERT_TRUE(tool->ShowTool());
    ASSERT_NE(tool->GetDocument(), nullptr);
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"I2C Command", "Batch Files", "Demo"}));
    EXPECT_EQ(tool->GetDocument()->GetStatusPanes().size(), 1u);
    Frame().RefreshToolTree(true, nullptr, nullptr);
    QTreeWidgetItem* toolItem = Frame().GetToolTree()->topLevelItem(0)->child(0);
    ASSERT_NE(toolItem, nullptr);
    EXPECT_EQ(toolItem->text(0).toStdString(), "Projector Control");
    EXPECT_EQ(Children(toolItem), (std::vector<std::string>{"I2C Command", "Batch Files", "Demo"}));
    // Showing again brings the same document forward.
    ProjectorControlDocument* document = tool->GetDocument();
    ASSERT_TRUE(tool->ShowTool());
    EXPECT_EQ(tool->GetDocument(), document);
}

TEST_F(ProjectorToolTest, ALinkSettingChangeReplacesTheTransportAndThePagesStay)
{
    Start();
    ASSERT_TRUE(tool->ShowTool());
    I2C* first = tool->GetTransport();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(tool->GetTransport(), first);
    EXPECT_TRUE(tool->GetDebugHandOff().IsOn());

    SetI2CSpeedSetting(2);
    EXPECT_FALSE(tool->GetDebugHandOff().IsOn());
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"I2C Command", "Batch Files", "Demo"}));
    I2C* second = tool->GetTransport();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(second, links[1]);
    EXPECT_TRUE(tool->GetDebugHandOff().IsOn());

    // The panel's next change goes out over the new link.
    tool->GetDocument()->GetPageProducer().SetFieldAndNotify(FieldList::GetInstance().GetOrCreate("pc_power"),
                                                             Value(1));
    EXPECT_THAT(links[1]->calls, testing::Contains("SendData 36 10 [01]"));
}

TEST_F(ProjectorToolTest, DebugTextPostedFromAnotherThreadLandsInProjectorDebug)
{
    Start();
    ASSERT_NE(tool->GetTransport(), nullptr);
    ASSERT_TRUE(tool->GetDebugHandOff().IsOn());
    RecordingListener listener;
    ASSERT_TRUE(RegisterLogListener("Projector Debug", &listener));

    auto report = [](const std::string& text, unsigned stated)
    {
        std::vector<std::uint8_t> bytes(65, 0);
        bytes[1] = 7;
        bytes[2] = 0xA5;
        bytes[3] = static_cast<std::uint8_t>(stated & 0xFF);
        bytes[4] = static_cast<std::uint8_t>(stated >> 8);
        std::copy(text.begin(), text.end(), bytes.begin() + 5);
        return bytes;
    };
    // The second claims 300 bytes: only the 60 the report holds are text.
    const std::string longText = std::string(59, 'x') + "\n";
    const std::vector<std::uint8_t> first = report("boot ok\n", 8);
    const std::vector<std::uint8_t> second = report(longText, 300);
    std::thread reader(
        [&]
        {
            tool->GetDebugHandOff().OnReport(first.data());
            tool->GetDebugHandOff().OnReport(second.data());
        });
    reader.join();
    const std::vector<std::string> expected = {"line Projector Debug:boot ok\n",
                                               "line Projector Debug:" + longText};
    auto lines = [&]
    {
        std::vector<std::string> seen;
        for (const std::string& event : listener.events)
            if (event.rfind("line ", 0) == 0)
                seen.push_back(event);
        return seen;
    };
    EXPECT_TRUE(RunEventLoopUntil(
        [&]
        {
            FlushLogListeners();
            return lines().size() >= 2;
        }));
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(tool->GetDebugHandOff().QueuedCount(), 0u);
    UnregisterLogListener("Projector Debug", &listener);
}

TEST_F(ProjectorToolTest, IdleClearsTheCancelFlagAndTheSourceAndStartsARequestedBatchOnce)
{
    Start({"-RunBatch:/tmp/first.bf", "-runbatch:/tmp/second.bf"});
    EXPECT_TRUE(tool->IsRunBatchRequested());
    EXPECT_EQ(tool->GetRunBatchPath().str(), "/tmp/first.bf");
    FieldList::GetInstance().SetValue("_Source", Value("pc_power"));
    RecordingListener listener;
    ASSERT_TRUE(RegisterLogListener("Projector Control", &listener));
    tool->SetCancel(true);
    EXPECT_FALSE(tool->OnIdle(0));
    EXPECT_FALSE(tool->GetCancel());
    FlushLogListeners();
    EXPECT_THAT(listener.events, testing::Contains("line Projector Control:*** Action Canceled ***\n"));
    UnregisterLogListener("Projector Control", &listener);
    EXPECT_EQ(CString(FieldList::GetInstance().Find("_Source")->GetValue()).str(), "");
    EXPECT_TRUE(tool->IsRunBatchStarted());
    ASSERT_NE(tool->GetDocument(), nullptr);
    ProjectorControlDocument* document = tool->GetDocument();
    tool->OnIdle(1);
    EXPECT_EQ(tool->GetDocument(), document);
}
} // namespace

#include "projector/tool/ProjectorFileDlg.h"

#include <QListWidget>

#include <fstream>

namespace
{
// "Open new .projector file": the list edited in the dialog is stored and
// the tool builds a new document from it.
TEST_F(ProjectorToolTest, TheEditedFileListIsLoadedAnew)
{
    TempDir dir;
    std::ofstream(dir / "extra.projector")
        << "<p><ui><page id=\"Extra\"><checkbox id=\"pc_extra\" x=\"8\" y=\"8\" text=\"Extra\"/></page></ui>"
           "<i2c addr=\"0x40\" delay=\"0\"><command id=\"Extra\" write=\"0x01\"><byte "
           "var=\"pc_extra\"/></command>"
           "</i2c></p>";
    Start();
    ASSERT_TRUE(tool->ShowTool());
    // The first document is deleted on reload; the new one may be made at
    // its address, so documents are told apart by their serial.
    const std::uint64_t first = tool->GetDocumentSerial();
    ASSERT_EQ(PageNames(), (std::vector<std::string>{"I2C Command", "Batch Files", "Demo"}));

    const QPointer<QWidget> oldFrame =
        ProjrCtrlView::Get() ? ProjrCtrlView::Get()->GetParentFrame() : nullptr;
    ASSERT_FALSE(oldFrame.isNull());
    ProjectorFileDlg::SetFileChooser([&](QWidget*, const CString&)
                                     { return CString((dir / "extra.projector").string().c_str()); });
    ProjectorControlDocument::SetFileListEditor(
        [&]
        {
            ProjectorFileDlg dialog;
            dialog.OnAdd();
            dialog.OnMoveUp();
            dialog.GetList()->item(1)->setCheckState(Qt::Unchecked); // the demo file off
            dialog.accept();
            return dialog.result() == QDialog::Accepted;
        });
    EXPECT_TRUE(tool->OnCmdMsg(ProjrCtrlTool::kOpenFileList, zyn::CmdMsg::Command, nullptr));
    ProjectorFileDlg::SetFileChooser(nullptr);

    ASSERT_NE(tool->GetDocument(), nullptr);
    EXPECT_NE(tool->GetDocumentSerial(), first);
    EXPECT_EQ(PageNames(), (std::vector<std::string>{"I2C Command", "Batch Files", "Extra"}));
    EXPECT_EQ(I2CConsumer::GetInstance()->Find("Power"), nullptr);
    EXPECT_NE(I2CConsumer::GetInstance()->Find("Extra"), nullptr);
    // The old frame goes from the event loop; the new document stays.
    EXPECT_TRUE(RunEventLoopUntil([&] { return oldFrame.isNull(); }));
    ASSERT_NE(tool->GetDocument(), nullptr);
    Frame().RefreshToolTree(true, nullptr, nullptr);
    EXPECT_EQ(Children(Frame().GetToolTree()->topLevelItem(0)->child(0)),
              (std::vector<std::string>{"I2C Command", "Batch Files", "Extra"}));
}
} // namespace

namespace
{
// A link whose first write changes the link settings, as a user could while
// a command pumps events.
class SwitchingI2C : public FakeI2C
{
public:
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override
    {
        if (switchOnSend && std::exchange(*switchOnSend, false))
            SetI2CSpeedSetting(3);
        return FakeI2C::SendData(data, addr, subaddr, len);
    }
    bool* switchOnSend = nullptr;
};

// The link a running command writes through stays alive until the command
// is done, though the settings replaced it meanwhile (ASan catches a freed
// one); the next command uses the new link, and idle time frees the old.
TEST_F(ProjectorToolTest, ALinkReplacedDuringACommandLastsUntilTheCommandEnds)
{
    TempDir dir;
    std::ofstream(dir / "wide.projector")
        << "<p><i2c addr=\"0x36\" delay=\"0\"><command id=\"Wide\" write=\"0x10\">"
           "<int32 var=\"pc_a\"/><int32 var=\"pc_b\"/></command></i2c></p>";
    ProjectorFileList::Save(profile.profile(), {{CString((dir / "wide.projector").string().c_str()), true}});
    std::vector<SwitchingI2C*> made;
    bool switchOnce = true;
    I2CDriverTable::Instance().Set(3,
                                   [&](tostream*, int)
                                   {
                                       auto link = std::make_unique<SwitchingI2C>();
                                       // two chunks for the 8 bytes: one
                                       // transfer holds the sub-address too
                                       link->maxMessage = 5;
                                       link->switchOnSend = &switchOnce;
                                       made.push_back(link.get());
                                       return link;
                                   });
    Start();
    ASSERT_TRUE(tool->ShowTool());
    tool->GetDocument()->GetPageProducer().SetFieldAndNotify(FieldList::GetInstance().GetOrCreate("pc_a"),
                                                             Value(0x01020304));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->calls,
              (std::vector<std::string>{"SendData 36 10 [04 03 02 01]", "SendData 36 10 [00 00 00 00]"}));
    made[0]->calls.clear();

    tool->GetDocument()->GetPageProducer().SetFieldAndNotify(FieldList::GetInstance().GetOrCreate("pc_b"),
                                                             Value(5));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0]->calls.empty());
    EXPECT_EQ(made[1]->calls.size(), 2u);
    tool->OnIdle(0);
}
} // namespace
