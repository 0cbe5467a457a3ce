#pragma once

#include "platform/MessageBoxService.h"

#include <deque>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace zyn::test
{
// Message boxes for tests. While alive it is the process-wide message-box
// service: each box shown takes the next scripted answer and is recorded. It
// never blocks: a box with no answer left, or an answer that is not one of the
// box's buttons, fails the running test and gets the batch answer. Answers left
// over when it goes away fail the test too (an expected box never came).
//
// The test main installs one with no answers for the whole run, so a box that
// no test expected fails loudly instead of waiting for a click.
class ScriptedMessageBox final : public MessageBoxService
{
public:
    struct Shown
    {
        CString text;
        CString caption;
        unsigned int type = 0;
    };

    explicit ScriptedMessageBox(std::initializer_list<int> answers = {});
    ~ScriptedMessageBox() override;
    ScriptedMessageBox(const ScriptedMessageBox&) = delete;
    ScriptedMessageBox& operator=(const ScriptedMessageBox&) = delete;

    void Answer(int id);
    int Show(const CString& text, const CString& caption, unsigned int type) override;

    std::vector<Shown> shown() const;
    std::size_t remaining() const;

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::vector<Shown> m_shown;
    MessageBoxServiceOverride m_override; // last: installed once everything else exists
};
} // namespace zyn::test
