#pragma once

#include <ostream>

class Tag;

// Writes a tag and its subtree as project-class mark-up: 4 blanks per depth,
// the start tag, the text as it is, the comment in "<!-- -->", the children on
// lines of their own, the end tag and "\n". A leaf takes one line.
void WriteProjectclassMarkup(std::ostream& out, const Tag& tag, int depth);
