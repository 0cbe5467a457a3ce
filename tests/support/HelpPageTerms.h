#pragma once

#include <QString>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

class QWidget;

// Checking a help page against the window it describes: the terms the page
// sets in bold are what the window shows, and the window's buttons, boxes and
// groups are all on the page.
namespace zyn::test
{
// The shipped help page resources/help/<name> of the source tree (under
// ZYN_TEST_SOURCE_DIR when set, else found above the working folder); empty
// when it cannot be read.
QString ReadHelpPage(const char* name);

// The page's text without its tags, entities read, blanks collapsed.
std::string PageText(const QString& html);
// The terms the page sets in bold, as PageText reads them.
std::vector<std::string> BoldTerms(const QString& html);

// What `window` and the children it shows (not those hidden in it) show as
// captions: button, check box and radio texts, group titles, the items of
// its menu bar and of its buttons' menus, label texts, list headers and
// items, each with its '&' marks, a closing ':' and a menu item's key
// dropped.
std::set<std::string> Captions(const QWidget& window);
// Only the captions of what a user acts on or reads a group by: buttons,
// check boxes, radio buttons, menu items and group titles.
std::set<std::string> ControlCaptions(const QWidget& window);

// What windows show, gathered over one or more looks: a window that shows
// other controls in another state (another link chosen, another page of a
// dialog) is looked at in each.
class ShownTerms
{
public:
    ShownTerms() = default;
    // The windows as they are now (a list of them stands for its terms).
    ShownTerms(std::initializer_list<const QWidget*> windows);
    // Adds what `window` shows now.
    void Add(const QWidget& window);

    const std::set<std::string>& Captions() const { return m_captions; }
    const std::set<std::string>& Controls() const { return m_controls; }

private:
    std::set<std::string> m_captions;
    std::set<std::string> m_controls;
};

// Expects the help page `name` to say `sentence` word for word (as PageText
// reads the page, blanks collapsed): the test that calls it holds the
// sentence against the window it describes.
void ExpectPageSays(const char* name, const std::string& sentence);

// Expects some paragraph, list item or table row of the help page `name` to
// name each of `terms`: what a test of the help holds a passage to, keyed on
// its few terms rather than on its wording.
void ExpectAPassageTells(const char* name, std::initializer_list<std::string> terms);

// Expects of the help page `name` that each of its bold terms is a caption
// the windows showed or one of `alsoNamed` (what the page names beyond
// them: menus, other windows), and that each control caption they showed
// (but OK and Cancel) is on the page.
void ExpectPageDescribes(const char* name, const ShownTerms& shown,
                         const std::set<std::string>& alsoNamed = {});
} // namespace zyn::test
