/*
 * Answers message boxes from a queue and reports any mismatch as a failure of the running test.
 * Answer adds at the back and Show takes from the front, so the answers must be given in the order
 * the boxes come. One mutex guards the queue and the record in these calls, so boxes may be shown
 * from other threads.
 */
#include "support/ScriptedMessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zyn::test
{
ScriptedMessageBox::ScriptedMessageBox(std::initializer_list<int> answers)
    : m_answers(answers), m_override(*this)
{
}

ScriptedMessageBox::~ScriptedMessageBox()
{
    if (!m_answers.empty())
        ADD_FAILURE() << m_answers.size()
                      << " scripted message-box answer(s) left unused; first: " << m_answers.front();
}

void ScriptedMessageBox::Answer(int id)
{
    const std::lock_guard lock(m_mutex);
    m_answers.push_back(id);
}

int ScriptedMessageBox::Show(const CString& text, const CString& caption, unsigned int type)
{
    const std::lock_guard lock(m_mutex);
    // Recorded before any check, so shown() also has the boxes that failed the test.
    m_shown.push_back({text, caption, type});
    if (m_answers.empty())
    {
        ADD_FAILURE() << "message box shown with no scripted answer left: caption \"" << caption.str()
                      << "\", text \"" << text.str() << "\", type 0x" << std::hex << type;
        return BatchAnswerOf(type);
    }
    const int answer = m_answers.front();
    // The answer is used up even if it turns out not to be a button, so the next box gets the one
    // after it.
    m_answers.pop_front();
    const std::vector<int> buttons = ButtonsOf(type);
    if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end())
    {
        ADD_FAILURE() << "scripted answer " << answer << " is not a button of the box \"" << text.str()
                      << "\" (type 0x" << std::hex << type << ")";
        return BatchAnswerOf(type);
    }
    return answer;
}

std::vector<ScriptedMessageBox::Shown> ScriptedMessageBox::shown() const
{
    const std::lock_guard lock(m_mutex);
    return m_shown;
}

std::size_t ScriptedMessageBox::remaining() const
{
    const std::lock_guard lock(m_mutex);
    return m_answers.size();
}
} // namespace zyn::test
