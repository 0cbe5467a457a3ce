#pragma once

#include <QString>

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

// What `window` and its children show as captions: button, check box and
// radio texts, group titles, label texts, list headers and items, each with
// its '&' marks and a closing ':' dropped.
std::set<std::string> Captions(const QWidget& window);
// Only the captions of what a user acts on or reads a group by: buttons,
// check boxes, radio buttons and group titles.
std::set<std::string> ControlCaptions(const QWidget& window);

// Expects of the help page `name` that each of its bold terms is a caption
// of one of `windows` or one of `alsoNamed` (what the page names beyond
// them: menus, other windows), and that each control caption of the windows
// (but OK and Cancel) is on the page.
void ExpectPageDescribes(const char* name, const std::vector<const QWidget*>& windows,
                         const std::set<std::string>& alsoNamed = {});
} // namespace zyn::test
