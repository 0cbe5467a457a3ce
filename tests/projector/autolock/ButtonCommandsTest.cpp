// The built-in button actions as a layout page's buttons run them.
#include "projector/BatchTestSupport.h"

#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/ButtonWidget.h"
#include "layout/widgets/IWidget.h"
#include "log/LogTestSupport.h"
#include "log/core/LogListeners.h"
#include "projector/autolock/BuiltInButtonCommands.h"
#include "projector/tool/FileDialogService.h"
#include "projector/tool/I2CPage.h"
#include "support/GuiApplication.h"

#include <gmock/gmock.h>

#include <QWidget>

namespace
{
using namespace zyn::test;
using Lines = std::vector<std::string>;

constexpr const char* kFile = R"(<p>
  <ui>
    <page id="Buttons">
      <edit id="pc_gain" x="8" y="8" format="unsigned" value="3"/>
      <edit id="pc_which" x="8" y="b+4" format="text" value="SetGain"/>
      <edit id="pc_file" x="8" y="b+4" format="text" value=""/>
      <button id="b_refresh" x="8" y="b+4" text="Refresh" action="Refresh"/>
      <button id="b_write" x="8" y="b+4" text="Write" action="WRITE" options="pc_which"/>
      <button id="b_read" x="8" y="b+4" text="Read" action="read" options="SetGain"/>
      <button id="b_reset" x="8" y="b+4" text="Reset" action="reset"/>
      <button id="b_cancel" x="8" y="b+4" text="Cancel" action="cancel"/>
      <button id="b_browse" x="8" y="b+4" text="Browse" action="browse" options="save,Log files,.txt,pc_file"/>
      <button id="b_open" x="8" y="b+4" text="Open" action="browse" options="open"/>
      <button id="b_dir" x="8" y="b+4" text="Folder" action="browsedir" options="pc_out,pc_start,pc_title"/>
      <button id="b_root" x="8" y="b+4" text="Root" action="browsedir" options="pc_root"/>
      <button id="b_step" x="8" y="b+4" text="Run/Step" action="alfdvt" options="RUNSTEP"/>
      <button id="b_treset" x="8" y="b+4" text="Reset test" action="alfdvt" options="RESET"/>
      <button id="b_odd" x="8" y="b+4" text="Odd" action="alfdvt" options="runstep"/>
    </page>
  </ui>
  <i2c addr="0x36" delay="0">
    <command id="SetGain" read="0x50" write="0x50" StatusOnRead="no"><byte var="pc_gain"/></command>
  </i2c>
</p>)";

class ScriptedDialogs : public FileDialogService
{
public:
    ScriptedDialogs() : m_override(*this) {}
    CString ChooseFile(const FileDialogRequest& request, QWidget*) override
    {
        requests.push_back(request);
        return CString(file.c_str());
    }
    CString ChooseFolder(const CString& start, const CString& title, QWidget*) override
    {
        folders.emplace_back(start.str(), title.str());
        return CString(folder.c_str());
    }
    std::string file;
    std::string folder;
    std::vector<FileDialogRequest> requests;
    std::vector<std::pair<std::string, std::string>> folders;

private:
    FileDialogServiceOverride m_override;
};

class FakeAutolockTest : public IAutolockTest
{
public:
    struct Script
    {
        int made = 0;
        int destroyed = 0;
        int steps = 0;
        bool initWorks = true;
        int state = kRunning;
        bool stays = true;
    };
    explicit FakeAutolockTest(Script& script) : m_script(script) { ++m_script.made; }
    ~FakeAutolockTest() override { ++m_script.destroyed; }
    int GetState() const override { return m_script.state; }
    bool Init() override { return m_script.initWorks; }
    bool RunStep() override
    {
        ++m_script.steps;
        return m_script.stays;
    }

private:
    Script& m_script;
};

class ButtonCommandsTest : public ExecutorFixture
{
protected:
    ButtonCommandsTest()
    {
        EnsureApplication();
        host.transport = &link;
        BuiltInButtonCommands::Install();
        std::ostringstream errors;
        parser = std::make_unique<I2CParser>(&errors);
        EXPECT_TRUE(parser->ParseText(kFile, "buttons.projector")) << errors.str();
        RegisterCommandsUnder(*parser->GetRoot());
        TagPosition position = parser->GetUI()->GetFirstChildPosition();
        page = std::make_unique<I2CPage>(&pages, parser.get(), parser->GetUI()->GetNextPage(position));
        parent = std::make_unique<QWidget>();
        EXPECT_TRUE(page->CreatePage(parent.get()));
        link.calls.clear();
        BuiltInButtonCommands::SetAutolockTestFactory([this]
                                                      { return std::make_unique<FakeAutolockTest>(script); });
        RegisterLogListener(BuiltInButtonCommands::kAutolockChannel, &status);
    }
    ~ButtonCommandsTest() override
    {
        UnregisterLogListener(BuiltInButtonCommands::kAutolockChannel, &status);
        BuiltInButtonCommands::DeleteAutolockTest();
        BuiltInButtonCommands::SetAutolockTestFactory(nullptr);
        page.reset();
        I2CConsumer::GetInstance()->Clear();
        host.transport = nullptr;
    }

    void Click(const char* id)
    {
        for (IWidget* widget : page->GetWidgets())
            if (widget->GetTag()->id == id)
            {
                dynamic_cast<ButtonWidget*>(widget->GetWnd())->click();
                return;
            }
        ADD_FAILURE() << "no button " << id;
    }
    Lines StatusLines()
    {
        FlushLogListeners();
        Lines lines;
        for (const std::string& event : status.events)
            if (event.rfind("line ", 0) == 0)
                lines.push_back(
                    event.substr(5 + std::string(BuiltInButtonCommands::kAutolockChannel).size() + 1));
        return lines;
    }

    BatchLink link;
    ScriptedDialogs dialogs;
    FakeAutolockTest::Script script;
    RecordingListener status;
    std::unique_ptr<I2CParser> parser;
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<I2CPage> page;
};

TEST_F(ButtonCommandsTest, TheTableHoldsTheEightActionsFoundInAnyCase)
{
    Lines names;
    for (const ButtonCommands::Entry* entry = BuiltInButtonCommands::Table(); entry->name; ++entry)
        names.emplace_back(entry->name);
    EXPECT_EQ(names, (Lines{"browse", "browsedir", "refresh", "write", "read", "reset", "cancel", "alfdvt"}));
    EXPECT_NE(ButtonCommands::Find("ReFrEsH"), nullptr);
    EXPECT_EQ(ButtonCommands::Find("refreshall"), nullptr);
}

TEST_F(ButtonCommandsTest, WriteAndReadRunTheCommandsOfAnIdOrOfTheIdAFieldHolds)
{
    Click("b_write"); // options name the field pc_which, which holds "SetGain"
    EXPECT_EQ(link.calls, (Lines{"SendData 36 50 [03]"}));
    EXPECT_EQ(CString(Get("_Source")).str(), "b_write");
    link.calls.clear();
    link.replies = {{0, {0x2a}}};
    Click("b_read");
    EXPECT_EQ(link.calls, (Lines{"SendRead 36 50 [] 1"}));
    EXPECT_EQ(static_cast<unsigned int>(Get("pc_gain")), 0x2au);
}

TEST_F(ButtonCommandsTest, RefreshReadsThePageResetAndCancelReachTheTool)
{
    link.replies = {{0, {0x07}}};
    Click("b_refresh");
    EXPECT_EQ(link.calls, (Lines{"SendRead 36 50 [] 1"}));
    EXPECT_EQ(static_cast<unsigned int>(Get("pc_gain")), 7u);
    link.calls.clear();
    Click("b_reset");
    EXPECT_EQ(link.calls, (Lines{"Reset"}));
    EXPECT_FALSE(host.GetCancel());
    Click("b_cancel");
    EXPECT_TRUE(host.GetCancel());
    host.SetCancel(false);
}

TEST_F(ButtonCommandsTest, BrowseOffersTheFilterAndStoresThePath)
{
    dialogs.file = "/data/run.txt";
    Click("b_browse");
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const FileDialogRequest& request = dialogs.requests[0];
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.filter.str(), "Log files (*.txt)|*.txt|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExtension.str(), "txt");
    EXPECT_EQ(CString(Get("pc_file")).str(), "/data/run.txt");

    Click("b_open"); // no field: nothing stored
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_FALSE(dialogs.requests[1].save);
    EXPECT_EQ(dialogs.requests[1].filter.str(), "All Files (*.*)|*.*||");
}

TEST_F(ButtonCommandsTest, FiltersFromDescriptionAndExtension)
{
    struct Case
    {
        const char* description;
        const char* extension;
        const char* filter;
        const char* pattern;
    };
    const Case cases[] = {
        {"Log files", ".txt", "Log files (*.txt)|*.txt|All Files (*.*)|*.*||", "*.txt"},
        {"Log files", "txt", "Log files (*.txt)|*.txt|All Files (*.*)|*.*||", "*.txt"},
        {"Log files", "*.txt", "Log files (*.txt)|*.txt|All Files (*.*)|*.*||", "*.txt"},
        {"Log files", "", "All Files (*.*)|*.*||", "*.*"},
        {"", "txt", "All Files (*.*)|*.*||", "*.txt"},
        {"Everything", "*.*", "All Files (*.*)|*.*||", "*.*"},
    };
    for (const Case& test : cases)
    {
        CString extension(test.extension);
        EXPECT_EQ(BuiltInButtonCommands::BrowseFilter(test.description, extension).str(), test.filter)
            << test.description << " " << test.extension;
        EXPECT_EQ(extension.str(), test.pattern);
    }
}

TEST_F(ButtonCommandsTest, BrowseDirStartsWhereTheFieldsSayAndStoresAFolder)
{
    F("pc_start")->SetValue(Value("/home/user/results/last.txt"));
    F("pc_title")->SetValue(Value("Where do the results go?"));
    dialogs.folder = "/home/user/out";
    Click("b_dir");
    ASSERT_EQ(dialogs.folders.size(), 1u);
    EXPECT_EQ(dialogs.folders[0],
              (std::pair<std::string, std::string>{"/home/user/results", "Where do the results go?"}));
    EXPECT_EQ(CString(Get("pc_out")).str(), "/home/user/out/");

    // Now the target itself names the start.
    Click("b_dir");
    EXPECT_EQ(dialogs.folders[1].first, "/home/user/out");

    // A target holding the root keeps it; the title defaults.
    FieldList::GetInstance().SetValue("pc_root", Value("/"));
    dialogs.folder = "/";
    Click("b_root");
    EXPECT_EQ(dialogs.folders[2],
              (std::pair<std::string, std::string>{"/", BuiltInButtonCommands::kDefaultFolderTitle}));
    EXPECT_EQ(CString(Get("pc_root")).str(), "/");

    // Cancelled: the target stays.
    dialogs.folder.clear();
    Click("b_dir");
    EXPECT_EQ(CString(Get("pc_out")).str(), "/home/user/out/");
}

TEST_F(ButtonCommandsTest, TheAutolockButtonsStepAndResetTheTest)
{
    Click("b_step");
    EXPECT_EQ(script.made, 1);
    EXPECT_EQ(script.steps, 1);
    ASSERT_NE(BuiltInButtonCommands::GetAutolockTest(), nullptr);
    Click("b_step");
    EXPECT_EQ(script.made, 1) << "the same test goes on";
    EXPECT_EQ(script.steps, 2);

    Click("b_treset"); // running: refused
    EXPECT_NE(BuiltInButtonCommands::GetAutolockTest(), nullptr);
    script.state = 2;
    Click("b_treset");
    EXPECT_EQ(BuiltInButtonCommands::GetAutolockTest(), nullptr);
    EXPECT_EQ(script.destroyed, 1);

    script.stays = false; // the step ends the test
    Click("b_step");
    EXPECT_EQ(BuiltInButtonCommands::GetAutolockTest(), nullptr);
    script.initWorks = false;
    Click("b_step");
    EXPECT_EQ(script.destroyed, 3);
    Click("b_odd"); // options are exact: nothing
    EXPECT_EQ(script.made, 3);

    EXPECT_EQ(StatusLines(),
              (Lines{"Autolock Device Verification Test v1.1\n",
                     "Cannot reset test while running. Hit \"stop\" first.\n",
                     "Test reset.  Click \"Run/Step\" to begin a new test\n",
                     "Autolock Device Verification Test v1.1\n", "Autolock Device Verification Test v1.1\n",
                     "Error: Failed to initialize test object.  Test aborted\n"}));
}

TEST_F(ButtonCommandsTest, WithoutATestToMakeRunStepSaysItCouldNotStart)
{
    BuiltInButtonCommands::SetAutolockTestFactory(nullptr);
    Click("b_step");
    EXPECT_EQ(BuiltInButtonCommands::GetAutolockTest(), nullptr);
    EXPECT_EQ(StatusLines(), (Lines{"Error: Failed to initialize test object.  Test aborted\n"}));
}
} // namespace
