#pragma once

#include "platform/MessageBoxService.h"

#include <vector>

namespace zyn
{
// For the length of one operation (one flash download), a notice box (OK
// only) whose text and style were already shown in it is not shown again: a
// missing adapter library is reported by every attempt to load it, and one
// download resets the link several times, which gave the same box three
// times in a row. Questions are always shown, each asked anew.
class NoticeOnceScope final : public MessageBoxService
{
public:
    NoticeOnceScope();
    NoticeOnceScope(const NoticeOnceScope&) = delete;
    NoticeOnceScope& operator=(const NoticeOnceScope&) = delete;

    int Show(const CString& text, const CString& caption, unsigned int type) override;
    // As the service it stands in front of: a text pointing to a window
    // must not be written where nobody has one.
    bool ShowsWindows() const override { return m_inner.ShowsWindows(); }

private:
    struct Shown
    {
        CString text;
        CString caption;
        unsigned int type;
    };

    MessageBoxService& m_inner;
    std::vector<Shown> m_shown;
    MessageBoxServiceOverride m_override;
};
} // namespace zyn
