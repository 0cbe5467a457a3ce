// File > Save (Ctrl+S) and Save All (F12) for the projector tool: what the
// user changes on a panel is saved to the settings file, Save is on exactly
// while there is something unsaved, and quitting still asks nothing.
#include "projector/ProjectorShell.h"

#include "support/FileBytes.h"
#include "projector/ScriptedFileDialogs.h"

#include "app/shell/MainFrameResources.h"
#include "layout/pages/LayoutPage.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/IWidget.h"
#include "project/QVProject.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <iterator>

namespace
{
using namespace zyn::test;

constexpr std::uint32_t kSave = mainframe::ID_TOOL_SAVE;
constexpr std::uint32_t kSaveAll = mainframe::ID_TOOL_SAVE_ALL;

// A second tool with something of its own to save.
class NotebookTool : public QVTool
{
public:
    static constexpr const char* kClassName = "NotebookTool";
    const CString& GetName() const override
    {
        static const CString name("Notebook");
        return name;
    }
    void Initialize(unsigned int) override {}
    void SetProject(QVProject*) override {}
    bool ShowTool() override { return true; }
    void CloseTool() override {}
    bool SaveModified() override { return true; }
    bool Save() override
    {
        ++saves;
        CProjMgrApp::Get()->SetToolModified(this, 0);
        return true;
    }
    std::vector<CString> GetProjectFileList() override { return {}; }
    std::vector<CString> GetProjectFileList2() override { return {}; }

    int saves = 0;
};

class ProjectorSaveTest : public ProjectorShell
{
protected:
    ProjectorSaveTest() { UseFiles({SourceFile("samples/demo.projector")}); }

    // The suite with the demo panel shown on its "Demo" page.
    void ShowDemo()
    {
        Start();
        Show();
        ASSERT_TRUE(Select("Demo"));
    }
    LayoutPage* DemoPage() { return dynamic_cast<LayoutPage*>(View()->GetPages()[PageIndex("Demo")]); }
    template <class W> W* Control(const char* id)
    {
        LayoutPage* page = DemoPage();
        for (IWidget* widget : page ? page->GetWidgets() : std::vector<IWidget*>{})
            if (widget->GetTag()->id == id)
                return dynamic_cast<W*>(widget->GetWnd());
        return nullptr;
    }
    Field* F(const char* name) { return FieldList::GetInstance().GetOrCreate(name); }
    bool Unsaved() { return app->IsToolModified(tool) != 0; }

    // The values a settings file holds, read back into the panel's fields.
    void ReadBack(const std::filesystem::path& path)
    {
        F("pc_name")->SetValue(Value("NONE"));
        F("pc_power")->SetValue(Value(0));
        ASSERT_TRUE(View()->RestoreSettings(path.string().c_str()));
    }

    ScriptedFileDialogs dialogs;
};

TEST_F(ProjectorSaveTest, AnEditOnThePanelIsSavedToTheSettingsFileAndSaveGreysAgain)
{
    ShowDemo();
    // Opening the panel and showing its page changed nothing.
    EXPECT_FALSE(Unsaved());
    EXPECT_FALSE(Enabled(kSave));
    EXPECT_FALSE(Enabled(kSaveAll));

    auto* power = Control<QCheckBox>("pc_power");
    ASSERT_NE(power, nullptr);
    power->click();
    ASSERT_EQ(static_cast<int>(F("pc_power")->GetValue()), 1);
    EXPECT_TRUE(Unsaved());
    EXPECT_TRUE(Enabled(kSave));
    EXPECT_TRUE(Enabled(kSaveAll));

    // A name still being typed is saved with the rest.
    QWidget* nameWidget = Control<QWidget>("pc_name");
    ASSERT_NE(nameWidget, nullptr);
    auto* name = nameWidget->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("HALL"));

    // No settings file yet: Save asks for one, as "Save Settings to a File..." does.
    const std::filesystem::path file = dir / "panel.projectorsettings";
    dialogs.answers = {file.string()};
    ASSERT_TRUE(Command(kSave));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].save);
    EXPECT_EQ(dialogs.requests[0].defaultExtension.str(), "projectorsettings");
    EXPECT_TRUE(dialogs.requests[0].confirmOverwrite);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(Unsaved());
    EXPECT_FALSE(Enabled(kSave));
    EXPECT_FALSE(Enabled(kSaveAll));

    // The same bytes "Save Settings to a File..." writes.
    const std::filesystem::path copy = dir / "copy.projectorsettings";
    ASSERT_TRUE(View()->SaveSettings(copy.string().c_str()));
    EXPECT_EQ(zyn::test::FileBytes(file), zyn::test::FileBytes(copy));
    // That made the copy the current file; the panel's file is the one the
    // user works on again.
    ReadBack(file);
    EXPECT_EQ(CString(F("pc_name")->GetValue()).str(), "HALL");
    EXPECT_EQ(static_cast<int>(F("pc_power")->GetValue()), 1);
    EXPECT_FALSE(Unsaved());

    // The next edit goes to the same file, with Ctrl+S and no question.
    Frame().show();
    QApplication::setActiveWindow(&Frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    power->click();
    EXPECT_TRUE(Unsaved());
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return Enabled(kSave); }));
    QTest::keyClick(&Frame(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_FALSE(Unsaved());
    ReadBack(file);
    EXPECT_EQ(static_cast<int>(F("pc_power")->GetValue()), 0);
    EXPECT_EQ(CString(F("pc_name")->GetValue()).str(), "HALL");
}

TEST_F(ProjectorSaveTest, SaveAllSavesThePanelAndTheOtherToolAndACancelEndsTheRound)
{
    NotebookTool* notebook = nullptr;
    ScopedToolClass notebookClass{NotebookTool::kClassName,
                                  [&notebook]
                                  {
                                      auto made = std::make_unique<NotebookTool>();
                                      notebook = made.get();
                                      return made;
                                  }};
    setup.toolsToLoad = CString(ProjrCtrlTool::kClassName) + "," + NotebookTool::kClassName;
    ShowDemo();
    ASSERT_NE(notebook, nullptr);
    auto* power = Control<QCheckBox>("pc_power");
    ASSERT_NE(power, nullptr);

    // The panel's question cancelled: nothing is written, and the round ends
    // there, as after a cancelled save of any document.
    app->SetToolModified(notebook, 1);
    power->click();
    ASSERT_TRUE(Command(kSaveAll));
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(Unsaved());
    EXPECT_EQ(notebook->saves, 0);
    EXPECT_TRUE(Enabled(kSave));

    const std::filesystem::path file = dir / "all.projectorsettings";
    dialogs.answers = {file.string()};
    ASSERT_TRUE(Command(kSaveAll));
    EXPECT_EQ(notebook->saves, 1);
    EXPECT_FALSE(Unsaved());
    EXPECT_FALSE(Enabled(kSaveAll));
    ReadBack(file);
    EXPECT_EQ(static_cast<int>(F("pc_power")->GetValue()), 1);
}

// Only what the user changes on a panel, among the fields a settings file
// holds, is something to save.
TEST_F(ProjectorSaveTest, OnlyPanelEditsOfSettingsFieldsLeaveSomethingToSave)
{
    const std::filesystem::path sample = SourceFile("samples/demo.projectorsettings");
    struct Case
    {
        const char* what;
        std::function<void()> act;
        bool unsaved;
    };
    const std::vector<Case> cases = {
        {"values read from the device",
         [this]
         {
             const CString before = F("pc_name")->GetValue();
             ASSERT_TRUE(Command(ProjrCtrlView::kRead));
             ASSERT_NE(CString(F("pc_name")->GetValue()), before) << "the read changed the panel";
         },
         false},
        {"the display switched to hex and another page shown",
         [this]
         {
             ASSERT_TRUE(Command(ProjrCtrlView::kToggleHex));
             ASSERT_TRUE(Select("I2C Command"));
             ASSERT_TRUE(Select("Demo"));
         },
         false},
        {"a settings file restored",
         [this, &sample] { ASSERT_TRUE(View()->RestoreSettings(sample.string().c_str())); }, false},
        {"a panel edit to the value the field has",
         [this]
         { Document().GetPageProducer().SetFieldAndNotify(F("pc_gamma"), F("pc_gamma")->GetValue()); },
         false},
        {"a panel edit of a field no settings file holds",
         [this] { Document().GetPageProducer().SetFieldAndNotify(F("zz_note"), Value("x")); },
         false},
        {"a panel edit in manual mode, not yet sent",
         [this]
         {
             ASSERT_TRUE(Command(ProjrCtrlView::kToggleMode));
             Document().GetPageProducer().SetFieldAndNotify(F("pc_gamma"), Value(300u));
         },
         true},
        {"a panel edit of a field with the prefix in other letters",
         [this] { Document().GetPageProducer().SetFieldAndNotify(F("PC_Path"), Value("/a")); },
         true},
    };
    ShowDemo();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(Unsaved(), c.unsaved);
        EXPECT_EQ(Enabled(kSave), c.unsaved);
        // Back to nothing unsaved for the next case.
        ASSERT_TRUE(View()->SaveSettings((dir / "scratch.projectorsettings").string().c_str()));
        ASSERT_FALSE(Unsaved());
    }
    EXPECT_TRUE(dialogs.requests.empty());
}

// Closing the tool window or quitting stays as it was: no question, no file.
TEST_F(ProjectorSaveTest, ClosingTheWindowOrQuittingWritesAndAsksNothing)
{
    setup.makeProject = [] { return std::make_unique<QVProject>(); };
    ShowDemo();
    ASSERT_NE(app->GetProject(), nullptr);
    Control<QCheckBox>("pc_power")->click();
    ASSERT_TRUE(Unsaved());
    EXPECT_TRUE(app->SaveAllModified());
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(Unsaved()) << "quitting saved nothing";

    tool->CloseTool();
    EXPECT_TRUE(zyn::test::RunEventLoopUntil([&] { return !Unsaved(); }))
        << "the panel's fields went with its window";
    EXPECT_FALSE(Enabled(kSave));
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // A new window starts with no settings file: its first Save asks again.
    Show();
    ASSERT_TRUE(Select("Demo"));
    EXPECT_FALSE(Unsaved());
    Control<QCheckBox>("pc_power")->click();
    ASSERT_TRUE(Command(kSave));
    EXPECT_EQ(dialogs.requests.size(), 1u);
}
} // namespace
