/*
 * Compares help pages with live widgets by bringing both to plain strings: page markup is turned
 * into text with collapsed blanks, and widget captions lose their mnemonic marks and closing
 * colon. Captions are collected in two sets, a narrow one of controls and a wide one that adds
 * titles, labels and list contents, and both can be merged over several windows or states. The
 * checks then run in both directions, from the page's bold terms to the wide set and from the
 * narrow set to the page's text. Matching is case-sensitive throughout.
 */
#include "support/HelpPageTerms.h"

#include "support/GuiApplication.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace zyn::test
{
namespace
{
std::filesystem::path SourceFolder()
{
    // A non-empty variable is taken as it is, without looking for the help folder in it. Otherwise
    // the search climbs: from /src/build/tests it tries that folder, then /src/build, then /src.
    if (const char* source = std::getenv("ZYN_TEST_SOURCE_DIR"); source && *source)
        return source;
    for (std::filesystem::path folder = std::filesystem::current_path(); !folder.empty();
         folder = folder.parent_path())
    {
        if (std::filesystem::exists(folder / "resources" / "help"))
            return folder;
        // The parent of a root folder is the root itself, never an empty path, so without this
        // break the loop would not end.
        if (folder == folder.parent_path())
            break;
    }
    return {};
}

std::string Simplified(const QString& text)
{
    return text.simplified().toStdString();
}

// A caption as the user reads it: without its mnemonic marks and the colon
// that leads to its field.
std::string Caption(QString text)
{
    // "&Port :" becomes "Port :", then "Port " once the colon is cut, and the last simplified()
    // takes the blank that stood before it.
    text.remove(QLatin1Char('&'));
    text = text.simplified();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.simplified().toStdString();
}

void Add(std::set<std::string>& captions, const QString& text)
{
    // Buttons with only an icon have no text. An empty caption would be found in every page and so
    // check nothing.
    if (const std::string caption = Caption(text); !caption.empty())
        captions.insert(caption);
}

// The items of a menu and of its submenus, without the keys after a tab.
void AddMenu(std::set<std::string>& captions, const QList<QAction*>& actions)
{
    for (const QAction* action : actions)
    {
        // Skipping a hidden action also skips its whole submenu.
        if (action->isSeparator() || !action->isVisible())
            continue;
        // "&Open\tCtrl+O" gives "&Open", then "Open". The cut must come before Caption(), whose
        // simplified() would turn the tab into a plain blank.
        Add(captions, action->text().section(QLatin1Char('\t'), 0, 0));
        if (const QMenu* menu = action->menu())
            AddMenu(captions, menu->actions());
    }
}

// The children `window` shows, not those hidden in it.
QList<const QWidget*> Shown(const QWidget& window)
{
    QList<const QWidget*> shown;
    // isVisibleTo() asks whether the widget would be visible if `window` were, so a window that
    // has not been shown can be examined too.
    for (const QWidget* widget : window.findChildren<QWidget*>())
        if (widget->isVisibleTo(&window))
            shown.push_back(widget);
    return shown;
}
} // namespace

QString ReadHelpPage(const char* name)
{
    QFile file(QString::fromStdString((SourceFolder() / "resources" / "help" / name).string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::string PageText(const QString& html)
{
    return Simplified(QTextDocumentFragment::fromHtml(html).toPlainText());
}

std::vector<std::string> BoldTerms(const QString& html)
{
    std::vector<std::string> terms;
    // The lazy match stops at the nearest closing tag, so "<b>A</b> and <b>B</b>" gives two terms.
    // The option lets a term run over a line break in the source. A bold tag with attributes is
    // not matched.
    static const QRegularExpression bold(QStringLiteral("<b>(.*?)</b>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    // Terms pass through PageText but not Caption(), so a colon set inside the bold tag stays and
    // keeps the term from equalling a caption.
    for (auto it = bold.globalMatch(html); it.hasNext();)
        terms.push_back(PageText(it.next().captured(1)));
    return terms;
}

std::set<std::string> ControlCaptions(const QWidget& window)
{
    std::set<std::string> captions;
    QList<const QWidget*> widgets = Shown(window);
    // Shown() lists descendants only; adding the window itself lets a lone button or group box be
    // passed as `window`.
    widgets.push_front(&window);
    for (const QWidget* widget : widgets)
    {
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        {
            Add(captions, button->text());
            if (const auto* tool = qobject_cast<const QToolButton*>(button); tool && tool->menu())
                AddMenu(captions, tool->menu()->actions());
        }
        else if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        {
            Add(captions, group->title());
        }
        else if (const auto* bar = qobject_cast<const QMenuBar*>(widget))
        {
            AddMenu(captions, bar->actions());
        }
    }
    return captions;
}

std::set<std::string> Captions(const QWidget& window)
{
    std::set<std::string> captions = ControlCaptions(window);
    Add(captions, window.windowTitle());
    for (const QWidget* widget : Shown(window))
    {
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            Add(captions, label->text());
        else if (const auto* tree = qobject_cast<const QTreeWidget*>(widget))
        {
            // Header texts count for every column, but rows give only the first column of
            // top-level items; nested items are left out.
            for (int column = 0; column < tree->columnCount(); ++column)
                Add(captions, tree->headerItem()->text(column));
            for (int row = 0; row < tree->topLevelItemCount(); ++row)
                Add(captions, tree->topLevelItem(row)->text(0));
        }
        else if (const auto* list = qobject_cast<const QListWidget*>(widget))
        {
            for (int row = 0; row < list->count(); ++row)
                Add(captions, list->item(row)->text());
        }
    }
    return captions;
}

ShownTerms::ShownTerms(std::initializer_list<const QWidget*> windows)
{
    for (const QWidget* window : windows)
        Add(*window);
}

void ShownTerms::Add(const QWidget& window)
{
    // The qualified name is needed because the member Captions() hides the free function inside
    // this class. Sets are merged, so a caption from an earlier look stays after the window stops
    // showing it.
    const std::set<std::string> captions = zyn::test::Captions(window);
    m_captions.insert(captions.begin(), captions.end());
    const std::set<std::string> controls = ControlCaptions(window);
    m_controls.insert(controls.begin(), controls.end());
}

void ExpectPageSays(const char* name, const std::string& sentence)
{
    EnsureApplication(); // the page is read as a text document
    const QString html = ReadHelpPage(name);
    ASSERT_FALSE(html.isEmpty()) << name << " ships in resources/help";
    // The sentence gets the same blank collapsing as the page, so line breaks in either do not
    // matter.
    EXPECT_NE(PageText(html).find(Simplified(QString::fromStdString(sentence))), std::string::npos)
        << name << " does not say: " << sentence;
}

void ExpectAPassageTells(const char* name, std::initializer_list<std::string> terms)
{
    EnsureApplication(); // the page is read as a text document
    const QString html = ReadHelpPage(name);
    ASSERT_FALSE(html.isEmpty()) << name << " ships in resources/help";
    // The word boundary keeps "<p" from matching "<pre" and "<li" from matching "<link". Closing
    // tags do not match, as a slash follows their bracket.
    static const QRegularExpression start(QStringLiteral("<(?:p|li|tr|h[1-6]|dt|dd)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Starts at 40 and 90 in a page of 200 characters give the passages 0-40, 40-90 and 90-200.
    // Every opening tag cuts, so a paragraph inside a list item is a passage of its own, and terms
    // spread over two passages do not count.
    std::vector<qsizetype> starts{0};
    for (auto it = start.globalMatch(html); it.hasNext();)
        starts.push_back(it.next().capturedStart());
    starts.push_back(html.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
    {
        const std::string passage = PageText(html.mid(starts[i], starts[i + 1] - starts[i]));
        if (std::all_of(terms.begin(), terms.end(),
                        [&](const std::string& term) { return passage.find(term) != std::string::npos; }))
            return;
    }
    std::string all;
    for (const std::string& term : terms)
        all += (all.empty() ? "\"" : ", \"") + term + "\"";
    ADD_FAILURE() << "no paragraph, list item or table row of " << name << " names all of " << all;
}

void ExpectPageDescribes(const char* name, const ShownTerms& terms, const std::set<std::string>& alsoNamed)
{
    SCOPED_TRACE(name);
    const QString html = ReadHelpPage(name);
    ASSERT_FALSE(html.isEmpty()) << "the page ships in resources/help";
    // The extra names only widen what bold terms may refer to; they are not themselves required on
    // the page.
    std::set<std::string> shown = alsoNamed;
    shown.insert(terms.Captions().begin(), terms.Captions().end());
    std::set<std::string> controls = terms.Controls();
    for (const std::string& term : BoldTerms(html))
        EXPECT_TRUE(shown.count(term) != 0) << "the page names \"" << term << "\", which the window does not show";
    const std::string text = PageText(html);
    // A dialog's own OK and Cancel need no words.
    for (const char* plain : {"OK", "Cancel"})
        controls.erase(plain);
    // "9600" is passed over, while "8 bits" is not all digits and must be in the text.
    for (const std::string& caption : controls)
    {
        // A choice that is a number (a baud rate, a count of bits) is told
        // with its group.
        if (std::all_of(caption.begin(), caption.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // This is a substring search, so the caption "Port" is also satisfied by the word "Ports".
        EXPECT_NE(text.find(caption), std::string::npos) << "the page says nothing of \"" << caption << "\"";
    }
}
} // namespace zyn::test
