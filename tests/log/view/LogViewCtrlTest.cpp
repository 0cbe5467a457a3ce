#include "log/view/LogViewCtrl.h"

#include "log/LogTestSupport.h"
#include "log/core/ExitCleanup.h"
#include "log/streams/tostream.h"
#include "support/FakeClock.h"
#include "support/GuiApp.h"
#include "support/GuiApplication.h"
#include "support/ScriptedMessageBox.h"
#include "values/RegExp.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <fstream>
#include <iterator>

namespace zyn::test
{
namespace
{
using namespace logview;

// Counts the display list's items by walking it.
LogViewCtrl::Counts Walk(const LogViewCtrl& pane)
{
    LogViewCtrl::Counts counts;
    for (const dl_item* item = pane.FirstItem(); item; item = item->next.get())
    {
        switch (item->kind)
        {
        case LogToken::BlockStart:
            ++counts.chunks;
            break;
        case LogToken::RunStart:
            ++counts.sections;
            break;
        case LogToken::NewLine:
            ++counts.lines;
            break;
        default:
            ++counts.items;
            break;
        }
    }
    return counts;
}

class LogViewTest : public LogTest
{
protected:
    LogViewTest()
    {
        GuiApp();
        m_pane = std::make_unique<LogViewCtrl>(ChannelName());
        m_pane->resize(400, 200);
        m_pane->show();
        m_channel = &GetLogChannel(ChannelName());
    }
    ~LogViewTest() override { m_pane.reset(); }

    LogViewCtrl& Pane() { return *m_pane; }
    LogChannel& Chan() { return *m_channel; }
    void Write(const std::string& text) { WriteChars(Chan(), text); }
    void Flush() { Pane().OnFlush(); }
    int Line(int n) const { return n * m_pane->GetLineHeight(); }
    std::string Text()
    {
        std::string text;
        Pane().GetText(false, text);
        return text;
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&Pane(), &press);
    }

    FakeClock m_clock;
    ClockOverride m_clockOverride{m_clock};
    FakeLogHost m_host;
    std::unique_ptr<LogViewCtrl> m_pane;
    LogChannel* m_channel = nullptr;
};

TEST_F(LogViewTest, TextAddedToARunExtendsItsItemInPlace)
{
    Write("a");
    Flush();
    ASSERT_EQ(Pane().GetCounts().items, 1);
    const dl_item* item = Pane().FirstItem()->next->next.get();
    ASSERT_EQ(item->kind, LogToken::Text);
    const auto* text = static_cast<const dl_run*>(item);
    const char* lastBefore = text->last;
    Write("b");
    Flush();
    EXPECT_EQ(Pane().GetCounts().items, 1);
    EXPECT_EQ(Pane().FirstItem()->next->next.get(), item);
    EXPECT_EQ(text->last, lastBefore + 1);
    EXPECT_EQ(std::string(text->first, text->Length()), "ab");
}

TEST_F(LogViewTest, RefreshIsThrottledByTheRedrawDelay)
{
    Flush();
    Write("x");
    EXPECT_EQ(Pane().GetCounts().items, 0); // within the delay: only marked dirty
    EXPECT_TRUE(Pane().IsDirty());
    m_clock.Advance(501);
    Write("y");
    EXPECT_EQ(Text(), "xy");
    EXPECT_FALSE(Pane().IsDirty());
    Write("z");
    EXPECT_TRUE(Pane().IsDirty());
    Flush(); // idle time catches up
    EXPECT_EQ(Text(), "xyz");
}

TEST_F(LogViewTest, TrimmingDropsExactlyTheOldestChunksItems)
{
    const std::string line(98, 'x');
    while (Chan().Blocks().size() < 4)
        Write(line + "\n");
    OutputSettings::GetInstance().outputLines = static_cast<int>(Chan().GetLineCount()) + 1;
    Flush();
    const LogViewCtrl::Counts before = Pane().GetCounts();
    // What the first chunk holds.
    LogViewCtrl::Counts first;
    for (const dl_item* item = Pane().FirstItem(); item; item = item->next.get())
    {
        if (item->kind == LogToken::BlockStart && item != Pane().FirstItem())
            break;
        item->kind == LogToken::BlockStart ? ++first.chunks
        : item->kind == LogToken::RunStart ? ++first.sections
        : item->kind == LogToken::NewLine  ? ++first.lines
                                           : ++first.items;
    }
    const TextBlock* second = &*std::next(Chan().Blocks().begin());
    Write("y\n"); // reaches the line limit: the oldest block goes
    ASSERT_EQ(Chan().Blocks().size(), 3u);
    const LogViewCtrl::Counts after = Pane().GetCounts();
    EXPECT_EQ(after.chunks, before.chunks - first.chunks);
    EXPECT_EQ(after.sections, before.sections - first.sections);
    EXPECT_EQ(after.lines, before.lines - first.lines);
    EXPECT_EQ(after.items, before.items - first.items);
    EXPECT_EQ(static_cast<const dl_chunk*>(Pane().FirstItem())->block, second);
    Flush();
    const LogViewCtrl::Counts walked = Walk(Pane());
    EXPECT_EQ(walked.lines, Pane().GetCounts().lines);
    EXPECT_EQ(walked.items, Pane().GetCounts().items);
    EXPECT_EQ(Pane().GetCounts().lines, static_cast<int>(Chan().GetLineCount()));
}

TEST_F(LogViewTest, ARemovedBlockThatIsNotTheFirstChunksRebuildsTheList)
{
    const std::string line(98, 'x');
    while (Chan().Blocks().size() < 3)
        Write(line + "\n");
    Flush();
    TextBlock& middle = *std::next(Chan().Blocks().begin());
    ASSERT_EQ(Walk(Pane()).chunks, 3);
    // Within the redraw delay the list is only dropped, not built again yet:
    // nothing of the old list is left to point into the channel.
    Pane().OnBlockRemoved(Chan(), middle);
    EXPECT_EQ(Pane().FirstItem(), nullptr);
    EXPECT_EQ(Pane().GetCounts().chunks, 0);
    EXPECT_EQ(Pane().GetCounts().lines, 0);
    EXPECT_TRUE(Pane().IsDirty());
    Flush();
    const LogViewCtrl::Counts walked = Walk(Pane());
    EXPECT_EQ(walked.chunks, 3);
    EXPECT_EQ(Pane().GetCounts().lines, walked.lines);
    EXPECT_EQ(Pane().GetCounts().lines, static_cast<int>(Chan().GetLineCount()));
}

TEST_F(LogViewTest, FilterByTagMaskAndByLevel)
{
    Write("plain\n");
    Chan().BeginTag("alpha");
    Write("tagged\n");
    Chan().EndTag("alpha");
    for (int level = 0; level <= 4; ++level)
    {
        Chan().SetTextLevel(level, 0);
        Write("level " + std::to_string(level) + "\n");
    }
    Flush();
    ASSERT_EQ(Pane().LinesInUse(), 7);

    LogViewFilter none;
    none.tagFilter = true;
    none.tagMask = 0x2; // no run carries it
    Pane().SetFilter(none);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Pane().LinesInUse(), 1);

    LogViewFilter alpha;
    alpha.tagFilter = true;
    alpha.tagMask = 0x1;
    Pane().SetFilter(alpha);
    EXPECT_EQ(Text(), "tagged\r\n");

    LogViewFilter upToNormal;
    upToNormal.levelFilter = true;
    upToNormal.comparison = LogViewFilter::LowerOrEqual;
    upToNormal.level = 2;
    Pane().SetFilter(upToNormal);
    // "plain" and "tagged" were written at the channel's level 2.
    EXPECT_EQ(Text(), "plain\r\ntagged\r\nlevel 0\r\nlevel 1\r\nlevel 2\r\n");
    EXPECT_EQ(Pane().LinesInUse(), 6);

    // Lines arriving later are counted under the filter too.
    Chan().SetTextLevel(1, 0);
    Write("late 1\n");
    Chan().SetTextLevel(3, 0);
    Write("late 3\n");
    Flush();
    EXPECT_EQ(Pane().LinesInUse(), 7);

    const struct
    {
        int comparison;
        std::string shown;
    } comparisons[] = {
        {LogViewFilter::Lower, "level 0\r\nlevel 1\r\nlate 1\r\n"},
        {LogViewFilter::Equal, "plain\r\ntagged\r\nlevel 2\r\n"},
        {LogViewFilter::HigherOrEqual, "level 3\r\nlevel 4\r\nlate 3\r\n"},
        {LogViewFilter::Higher, "level 3\r\nlevel 4\r\nlate 3\r\n"},
        {7, ""},
    };
    for (const auto& c : comparisons)
    {
        LogViewFilter f;
        f.levelFilter = true;
        f.comparison = c.comparison;
        f.level = c.comparison == LogViewFilter::Higher ? 2 : c.comparison == LogViewFilter::HigherOrEqual ? 3 : 2;
        Pane().SetFilter(f);
        EXPECT_EQ(Text(), c.shown) << "comparison " << c.comparison;
    }
    Pane().SetFilter(LogViewFilter{});
    EXPECT_EQ(Pane().LinesInUse(), 9);
}

TEST_F(LogViewTest, FollowsTheBottomOnlyWhenAlreadyThere)
{
    for (int i = 0; i < 100; ++i)
        Write("line " + std::to_string(i) + "\n");
    Flush();
    QScrollBar* bar = Pane().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    Write("more\n");
    Flush();
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(Line(10));
    Write("still more\n");
    Flush();
    EXPECT_EQ(bar->value(), Line(10));
    EXPECT_GT(bar->maximum(), Line(10));
}

TEST_F(LogViewTest, CaretSelectionAndKeys)
{
    for (int i = 0; i < 50; ++i)
        Write("line " + std::to_string(i) + "\n");
    Flush();
    Pane().SetCaretLine(Line(3), false);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Pane().GetCaretLine(), Line(4));
    EXPECT_EQ(Pane().GetSelection().top(), Line(3));
    EXPECT_EQ(Pane().GetSelection().height(), Line(2));

    Key(Qt::Key_Down);
    EXPECT_EQ(Pane().GetCaretLine(), Line(5));
    EXPECT_EQ(Pane().GetSelection().height(), Line(1));

    QScrollBar* bar = Pane().verticalScrollBar();
    bar->setValue(0);
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Pane().GetCaretLine(), Line(5));
    EXPECT_EQ(bar->value(), Line(1));

    // Beyond the end: the line after the last line end.
    Pane().SetCaretLine(Line(500), false);
    EXPECT_EQ(Pane().GetCaretLine(), Line(50));
    Key(Qt::Key_Home);
    EXPECT_EQ(Pane().GetCaretLine(), 0);
    EXPECT_EQ(bar->value(), 0);
    Key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(Pane().GetCaretLine(), Line(50));
    EXPECT_EQ(Pane().GetSelection().top(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Pane().GetCaretLine(), Line(50 - Pane().GetLinesPerPage()));

    Key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(Pane().IsOverlayOn());
}

TEST_F(LogViewTest, WheelMovesWholeNotchesOnly)
{
    for (int i = 0; i < 100; ++i)
        Write("line\n");
    Flush();
    QScrollBar* bar = Pane().verticalScrollBar();
    bar->setValue(Line(50));
    const int lines = QApplication::wheelScrollLines();
    auto wheel = [&](int delta)
    {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Pane().viewport(), &event);
    };
    wheel(60);
    EXPECT_EQ(bar->value(), Line(50));
    wheel(60); // two halves make a notch
    EXPECT_EQ(bar->value(), Line(50 - lines));
    wheel(-240);
    EXPECT_EQ(bar->value(), Line(50 + lines));
}

TEST_F(LogViewTest, EntitiesDecode)
{
    const struct
    {
        const char* entity;
        char ch;
    } cases[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", '?'}};
    for (const auto& c : cases)
        EXPECT_EQ(dl_escape::Decode(c.entity, c.entity + std::strlen(c.entity) - 1), c.ch) << c.entity;
    Write("a<b & 'c'\n");
    Flush();
    EXPECT_EQ(Text(), "a<b & 'c'\r\n");
}

TEST_F(LogViewTest, ClosingAPaneRemovesItsChannel)
{
    const std::string name = ChannelName();
    Write("gone\n");
    m_pane.reset();
    EXPECT_EQ(FindLogChannel(name), nullptr);
    Write(""); // nothing left to write to
    EXPECT_EQ(GetLogChannel(name).GetLineCount(), 0u);
}

// The toolbar's Copy reaches a pane with nothing selected: what the
// clipboard holds stays.
TEST_F(LogViewTest, CopyWithNothingSelectedKeepsTheClipboard)
{
    tostream out(ChannelName().c_str());
    out << "zero\none\n";
    Flush();
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    Pane().CopySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(LogViewTest, CopyOfTwoLinesOneRed)
{
    tostream out(ChannelName().c_str());
    out << "zero\n";
    Chan().SetTextColor(0x0000ff);
    out << "red" << LogNormal << " line\nplain\nthree\n";
    Flush();
    Pane().SetCaretLine(Line(1), false);
    Pane().MoveCaret(1, true);
    Pane().CopySelection();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data("text/plain").toStdString(), "red line\r\nplain\r\n");
    const std::string html = "<html><body><pre><!-- ZYN:<fg rgb=\"0000ff\"> --><font COLOR=\"#ff0000\">red"
                             "<!-- ZYN:</fg> --></font> line\r\nplain\r\n</pre></body></html>";
    EXPECT_EQ(data->data("text/html").toStdString(), html);
    const std::string header = "Version:0.9\r\nStartHTML:0000000157\r\nEndHTML:" +
                               QString::asprintf("%010d", 157 + static_cast<int>(html.size())).toStdString() +
                               "\r\nStartFragment:0000000157\r\nEndFragment:" +
                               QString::asprintf("%010d", 157 + static_cast<int>(html.size())).toStdString() +
                               "\r\nStartSelection:0000000157\r\nEndSelection:" +
                               QString::asprintf("%010d", 157 + static_cast<int>(html.size())).toStdString() + "\r\n";
    ASSERT_EQ(header.size(), 157u);
    EXPECT_EQ(data->data("HTML Format").toStdString(), header + html);

    Pane().CopyAll();
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/plain").toStdString(),
              "zero\r\nred line\r\nplain\r\nthree\r\n");
}

TEST_F(LogViewTest, HtmlColourAndSections)
{
    // A colour closed before any text opens no font at all.
    tostream out(ChannelName().c_str());
    Chan().SetTextColor(0x00ff00);
    out << LogNormal << "x\n";
    out << LogError << "bad" << LogNormal << "\n";
    Flush();
    std::string html;
    Pane().GetHtml(false, html);
    EXPECT_EQ(html.find("<font COLOR=\"#00ff00\">"), std::string::npos) << html;
    EXPECT_NE(html.find("<pre><!-- ZYN:<fg rgb=\"00ff00\"> --><!-- ZYN:</fg> -->x\r\n"), std::string::npos) << html;
    // The error style (dark red, bold) with both attributes, the background
    // the window's.
    EXPECT_NE(html.find("<!-- ZYN:<error> --><font COLOR=\"#c00000\" STYLE=\"BACKGROUND-COLOR: #ffffff\"><b>bad"
                        "<!-- ZYN:</error> --></font></b>"),
              std::string::npos)
        << html;
}

TEST_F(LogViewTest, ReviewWritesATemporaryFileAndOpensIt)
{
    TempDir tmp;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.path().string()));
    Write("one\ntwo\n");
    Flush();
    EXPECT_TRUE(Pane().Review(0));
    EXPECT_TRUE(Pane().Review(1));
    if (saved.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
    ASSERT_EQ(m_host.opened.size(), 2u);
    const std::filesystem::path html = m_host.opened[0].str();
    const std::filesystem::path text = m_host.opened[1].str();
    EXPECT_EQ(html.parent_path(), tmp.path());
    EXPECT_EQ(html.filename().string().rfind("review", 0), 0u);
    EXPECT_EQ(html.extension(), ".html");
    EXPECT_EQ(text.extension(), ".txt");
    std::ifstream in(text, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\r\ntwo\r\n");
    in.close();
    // The program they were handed to reads them when it gets to it: they
    // stay while this one runs, and go with its end.
    RunEventLoopFor(20);
    EXPECT_TRUE(std::filesystem::exists(html));
    EXPECT_TRUE(std::filesystem::exists(text));
    zyn::RunExitCleanups();
    EXPECT_FALSE(std::filesystem::exists(html));
    EXPECT_FALSE(std::filesystem::exists(text));
}

TEST_F(LogViewTest, TextSearches)
{
    Write("Alpha log here\n"); // 0
    Write("the log_file\n");   // 1
    Write("logfile\n");        // 2
    Write("LOG in caps\n");    // 3
    Write("regex: literal\n"); // 4
    Write("value 42 end\n");   // 5
    Flush();
    struct Case
    {
        std::string pattern;
        bool matchCase;
        bool word;
        int from;
        int expected; // line, or -1
    };
    const Case cases[] = {
        {"log", false, false, 1, 1},
        {"log", false, true, 1, 3},     // log_ and logfile are not whole words
        {"log", true, true, 1, -1},     // "LOG" differs in case
        {"LOG", true, false, 0, 3},
        {"regex:\\d+ end", false, false, 0, 5},
        {"REGEX:VALUE", false, false, 0, 5}, // any case of the prefix, and no case match
        {"REGEX:VALUE", true, false, 0, -1},
        {"regex:", false, false, 0, 4},      // the prefix alone is plain text
        {"here", false, false, 1, -1},
    };
    for (const Case& c : cases)
    {
        const int y = Pane().FindText(Line(c.from), INT_MAX, c.pattern, c.matchCase, c.word);
        EXPECT_EQ(y, c.expected < 0 ? -1 : Line(c.expected)) << c.pattern << " case " << c.matchCase << " word "
                                                             << c.word;
    }
}

TEST_F(LogViewTest, ABadRegexShowsItsErrorAndFindsNothing)
{
    Write("a [ b\n");
    Flush();
    ScriptedMessageBox boxes{IDOK};
    EXPECT_FALSE(Pane().FindNextText("regex:[ab", false, false));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, GetRegExpErrorText(RegExp::MissingBracket));
    EXPECT_EQ(boxes.shown()[0].type & MB_ICONMASK, MB_ICONWARNING);
}

TEST_F(LogViewTest, FindNextWrapsAroundAndMovesTheCaret)
{
    Write("match one\nother\nmatch two\nlast\n");
    Flush();
    Pane().SetCaretLine(Line(3), false);
    EXPECT_TRUE(Pane().FindNextText("match", false, false));
    EXPECT_EQ(Pane().GetCaretLine(), 0);
    EXPECT_TRUE(Pane().FindNextText("match", false, false));
    EXPECT_EQ(Pane().GetCaretLine(), Line(2));
    EXPECT_FALSE(Pane().FindNextText("absent", false, false));
    EXPECT_EQ(Pane().GetCaretLine(), Line(2));
}

TEST_F(LogViewTest, WarningTagAndLevelSearches)
{
    tostream out(ChannelName().c_str());
    out << "start\n";                                          // 0
    out << LogWarning << "careful" << LogNormal << "\n";       // 1
    Chan().BeginTag("alpha");
    out << "in alpha\n";                                       // 2
    Chan().BeginTag("beta");
    out << "in both\n";                                        // 3
    Chan().EndTag("beta");
    Chan().EndTag("alpha");
    Chan().SetTextLevel(4, 0);
    out << "verbose\n";                                        // 4
    Flush();

    Pane().SetCaretLine(0, false);
    EXPECT_TRUE(Pane().FindNextWarningError());
    EXPECT_EQ(Pane().GetCaretLine(), Line(1));

    Pane().SetCaretLine(0, false);
    EXPECT_TRUE(Pane().FindNextTagChange());
    EXPECT_EQ(Pane().GetCaretLine(), Line(2));
    EXPECT_EQ(Pane().GetFoundTagNames(), "alpha");
    EXPECT_TRUE(Pane().FindNextTagChange());
    EXPECT_EQ(Pane().GetCaretLine(), Line(3));
    EXPECT_EQ(Pane().GetFoundTagNames(), "alpha, beta");

    Pane().SetCaretLine(0, false);
    EXPECT_TRUE(Pane().FindNextLevelChange());
    EXPECT_EQ(Pane().GetCaretLine(), Line(4));
    EXPECT_EQ(Pane().GetFoundLevelName(), "Very Verbose");
}

TEST_F(LogViewTest, TagSearchOverOneMaskFindsNothing)
{
    Write("a\nb\nc\n");
    Chan().SetTextLevel(2, 0);
    Write("d\n");
    Flush();
    Pane().SetCaretLine(Line(1), false);
    EXPECT_FALSE(Pane().FindNextTagChange());
    EXPECT_EQ(Pane().GetCaretLine(), Line(1));
}

TEST_F(LogViewTest, PaintDrawsErrorTextInTheErrorColour)
{
    tostream out(ChannelName().c_str());
    out << "plain\n" << LogError << "ERROR ERROR ERROR" << LogNormal << "\n";
    Flush();
    QImage image(400, Line(3), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    Pane().Paint(painter, image.rect());
    painter.end();
    const QColor error = ToColor(OutputSettings::GetInstance().styles[OutputSettings::ErrorStyle].textColor);
    int errorPixels = 0;
    int errorPixelsOnFirstLine = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == error)
                ++(y < Line(1) ? errorPixelsOnFirstLine : errorPixels);
    EXPECT_GT(errorPixels, 20);
    EXPECT_EQ(errorPixelsOnFirstLine, 0);
    EXPECT_EQ(image.pixelColor(399, Line(2) + 1), QColor(Qt::white)); // the plain background
}
} // namespace
} // namespace zyn::test

namespace zyn::test
{
namespace
{
// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(LogViewTest, AnIdlePaneDoesNotKeepRepainting)
{
    for (int i = 0; i < 100; ++i)
        Write("a rather long line that needs the horizontal scroll bar to be shown in full " + std::to_string(i) +
              "\n");
    Flush();
    PaintCounter counter;
    Pane().viewport()->installEventFilter(&counter);
    // Once what was written is painted the pane goes quiet: a stretch of
    // 300 ms without a paint comes, which a pane that keeps repainting never
    // has. However long the first paints take on a busy machine.
    bool quiet = false;
    QElapsedTimer waited;
    waited.start();
    while (!quiet && waited.elapsed() < kEventWaitMs)
    {
        const int before = counter.paints;
        RunEventLoopFor(300);
        quiet = counter.paints == before;
    }
    EXPECT_TRUE(quiet) << counter.paints << " paints and no end to them";
}
} // namespace
} // namespace zyn::test

namespace zyn::test
{
namespace
{
// A paint far down starts at a chunk in the state an earlier paint left
// there; it must look exactly like a paint that walked from the start.
TEST_F(LogViewTest, APaintFromAChunkCheckpointEqualsAFullPaint)
{
    tostream out(ChannelName().c_str());
    int i = 0;
    while (Chan().Blocks().size() < 4)
    {
        if (i % 700 == 350)
            out << LogError; // sections open across chunk boundaries
        if (i % 700 == 600)
            out << LogNormal;
        if (i % 3 == 0)
            Chan().SetTextColor(0x0000ff);
        out << "line " << i << " of a text long enough to fill blocks quickly";
        if (i % 3 == 0)
            Chan().SetTextColor(LogColor::kDefaultText);
        out << "\n";
        ++i;
    }
    Flush();
    const int lines = Pane().GetCounts().lines;
    const QRect region(0, (lines - 40) * Pane().GetLineHeight(), 400, 20 * Pane().GetLineHeight());
    auto paint = [&](const QRect& clip)
    {
        QImage image(clip.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        painter.translate(-clip.topLeft());
        Pane().Paint(painter, clip);
        return image;
    };
    const QImage full = paint(region); // walks from the first item, leaving checkpoints
    const QImage again = paint(region); // starts at a checkpoint
    EXPECT_TRUE(full == again);
    Pane().SetFilter(LogViewFilter{}); // checkpoints are stale now
    EXPECT_TRUE(paint(region) == full);
}
} // namespace
} // namespace zyn::test

namespace zyn::test
{
namespace
{
// The block of the last chunk is gone by the next update (the pane missed
// the trim): the list is read again from the first block's start.
TEST_F(LogViewTest, ALastChunkWhoseBlockWentRebuildsFromTheStart)
{
    Write("first\n");
    Flush();
    ASSERT_EQ(Pane().GetCounts().chunks, 1);
    UnregisterLogListener(ChannelName(), &Pane());
    OutputSettings::GetInstance().outputLines = 10;
    const std::string line(98, 'x');
    const TextBlock* original = &Chan().Blocks().front();
    while (&Chan().Blocks().front() == original) // until the oldest block went, unseen by the pane
        Write(line + "\n");
    RegisterLogListener(ChannelName(), &Pane());
    Pane().OnTextAdded(Chan());
    Flush();
    ASSERT_NE(Pane().FirstItem(), nullptr);
    EXPECT_EQ(Pane().FirstItem()->kind, LogToken::BlockStart);
    EXPECT_EQ(static_cast<const dl_chunk*>(Pane().FirstItem())->block, &Chan().Blocks().front());
    const LogViewCtrl::Counts walked = Walk(Pane());
    EXPECT_EQ(walked.chunks, static_cast<int>(Chan().Blocks().size()));
    EXPECT_EQ(Pane().GetCounts().lines, static_cast<int>(Chan().GetLineCount()));
}
} // namespace
} // namespace zyn::test
