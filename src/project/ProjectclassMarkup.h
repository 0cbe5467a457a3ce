#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

class Tag;

// Writes a tag and its subtree as project-class mark-up: 4 blanks per depth,
// the start tag, the text (see MarkupElementText), the comment in "<!-- -->",
// the children on lines of their own, the end tag and "\n". A leaf takes one
// line. A text MarkupElementText cannot write is written as it stands: check
// the tree with FindUnwritableTag first.
void WriteProjectclassMarkup(std::ostream& out, const Tag& tag, int depth);

// An element's text as written so that the mark-up reader gives it back
// unchanged. The reader drops leading blanks, takes the marks off a quoted
// string that starts the content (one that is not closed runs on past the
// element), refuses a '/' that does not start "/>", and reads '<' as mark-up
// except inside that quoted string. A text starting so, or holding '<', is
// written behind a quoted string of its own: the marks come off and the rest
// is read as character data. Any other text is written as it is. Nothing
// when no quoting gives the text back (a '<' after both kinds of mark).
std::optional<std::string> MarkupElementText(std::string_view text);

// The first tag, in document order, whose text cannot be written; null when
// the whole tree can.
const Tag* FindUnwritableTag(const Tag& tag);
