// Pages of the projector-control view that several files add controls to:
// each further page element goes beside or below what is placed already.
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/IWidget.h"
#include "projector/commands/I2CParser.h"
#include "projector/tool/I2CPage.h"
#include "support/GuiApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
class I2CPageTest : public testing::Test
{
protected:
    I2CPageTest()
    {
        zyn::test::EnsureApplication();
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
    }
    ~I2CPageTest() override
    {
        pages.clear();
        FieldList::GetInstance().DeleteByPrefix("t_");
    }

    // One more ".projector" file holding the page elements in `ui`; answers
    // its first page element.
    TagPage* AddFile(const std::string& ui)
    {
        std::ostringstream errors;
        parsers.push_back(std::make_unique<I2CParser>(&errors));
        EXPECT_TRUE(parsers.back()->ParseText("<projector><ui>" + ui + "</ui></projector>", "file")) << errors.str();
        TagPosition position = parsers.back()->GetUI()->GetFirstChildPosition();
        return parsers.back()->GetUI()->GetNextPage(position);
    }

    // A page of the first file's element with every later file's element
    // added, its window created (null when creation failed).
    I2CPage* Open()
    {
        TagPosition position = parsers.front()->GetUI()->GetFirstChildPosition();
        pages.push_back(std::make_unique<I2CPage>(&producer, parsers.front().get(),
                                                  parsers.front()->GetUI()->GetNextPage(position)));
        I2CPage* page = pages.back().get();
        for (std::size_t i = 1; i < parsers.size(); ++i)
        {
            TagPosition at = parsers[i]->GetUI()->GetFirstChildPosition();
            page->AddPage(parsers[i]->GetUI()->GetNextPage(at), parsers[i].get());
        }
        return page->CreatePage(host.get()) ? page : nullptr;
    }

    static QPoint PositionOf(const I2CPage& page, const char* id)
    {
        for (IWidget* widget : page.GetWidgets())
            if (widget->GetTag()->id == id)
                return widget->GetWnd()->pos();
        ADD_FAILURE() << "no control " << id;
        return {};
    }

    std::unique_ptr<QWidget> host;
    FieldProducer producer{FieldProducer::kImmediate};
    std::vector<std::unique_ptr<I2CParser>> parsers;
    std::vector<std::unique_ptr<I2CPage>> pages;
};

TEST_F(I2CPageTest, MergedDownGoesBelowAndThePageGrows)
{
    AddFile(R"(<page id="Power"><rule id="t_a" x="0" y="0" width="200" height="100"/></page>)");
    TagPage* added = AddFile(R"(<page id="Power" merge="down"><rule id="t_b" x="0" y="0" width="150" height="60"/></page>)");
    I2CPage* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(added->GetRect(), QRect(0, 100, 150, 60)) << "moved by (0, 100)";
    EXPECT_EQ(PositionOf(*page, "t_b"), QPoint(0, 100));
    EXPECT_EQ(page->GetNaturalSize(), QSize(210, 170)) << "100 + 60 + 10 high";
    EXPECT_EQ(page->GetMergeMode(), TagPage::kMergeNone);
}

TEST_F(I2CPageTest, MergedAcrossGoOneAfterTheOther)
{
    AddFile(R"(<page id="P" merge="across"><rule id="t_a" x="0" y="0" width="100" height="50"/></page>)");
    AddFile(R"(<page id="P" merge="across"><rule id="t_b" x="0" y="0" width="80" height="70"/></page>)");
    AddFile(R"(<page id="P" merge="across"><rule id="t_c" x="0" y="0" width="60" height="20"/></page>)");
    I2CPage* page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(PositionOf(*page, "t_b"), QPoint(100, 0));
    EXPECT_EQ(PositionOf(*page, "t_c"), QPoint(180, 0));
    EXPECT_EQ(page->GetArea(), QRect(0, 0, 240, 70));
    EXPECT_EQ(page->GetNaturalSize(), QSize(250, 80));
    EXPECT_EQ(page->GetMergeMode(), TagPage::kMergeAcross);
}

TEST_F(I2CPageTest, AnAddedElementWithoutMergeModeFailsTheCreation)
{
    AddFile(R"(<page id="P"><rule id="t_a" x="0" y="0" width="100" height="50"/></page>)");
    AddFile(R"(<page id="P"><rule id="t_b" x="0" y="0" width="80" height="70"/></page>)");
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(pages.back()->GetWindow(), nullptr);
}

TEST_F(I2CPageTest, ScreenshotOfAPageFromTwoFiles)
{
    AddFile(R"(<default type="text" format="text" width="80"/><page id="Demo"><groupbox x="8" y="8" width="260" height="70" value="Power and input">
        <checkbox id="t_power" x="pl+12" y="pt+20" text="Power on"/>
        <droplist id="t_input" x="pl+120" y="pt+20" width="120" list="HDMI|VGA|Test pattern" values="0|1|2"/>
      </groupbox>
      <text x="8" y="b+12" value="Brightness"/>
      <slider id="t_brightness" x="r+8" y="t" width="180" height="auto" lo="0" hi="255"/>
    </page>)");
    AddFile(R"(<default type="text" format="text" width="80"/><page id="Demo" merge="down"><text x="8" y="8" value="Lamp hours"/>
      <edit id="t_hours" x="r+8" y="t" width="70" format="integer"/>
      <button x="8" y="b+10" text="Read lamp" action="read" options="Lamp"/>
      <button x="r+6" y="t" text="Cancel" action="cancel"/>
    </page>)");
    I2CPage* page = Open();
    ASSERT_NE(page, nullptr);
    host->resize(page->GetNaturalSize() + QSize(20, 20));
    host->show();
    page->GetWindow()->resize(page->GetNaturalSize());
    page->GetWindow()->show();
    page->RefreshAll();
    zyn::test::RunEventLoopFor(50);
    for (IWidget* widget : page->GetWidgets())
        EXPECT_TRUE(QRect(QPoint(0, 0), page->GetNaturalSize()).contains(widget->GetWnd()->geometry()))
            << "every control lies inside the page";

    const QPixmap shot = page->GetWindow()->grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QStringLiteral("i2c-page-merged.png"));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
} // namespace
