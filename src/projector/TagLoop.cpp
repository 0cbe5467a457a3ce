/*
 * Stores a loop's attributes as unevaluated text.
 */
#include "projector/TagLoop.h"

void TagLoop::ApplyAttribute(const CString& name, const CString& value)
{
    // Only "after", in any case, sets m_runAfter; another value clears it without an error, while
    // an unknown attribute name throws.
    if (name.CompareNoCase("var") == 0)
        m_var = value;
    else if (name.CompareNoCase("from") == 0)
        m_from = value;
    else if (name.CompareNoCase("to") == 0)
        m_to = value;
    else if (name.CompareNoCase("step") == 0)
        m_step = value;
    else if (name.CompareNoCase("while") == 0)
        m_while = value;
    else if (name.CompareNoCase("run") == 0)
        m_runAfter = value.CompareNoCase("after") == 0;
    else
        throw CString("Unrecognized Loop attribute: ") + name;
}
