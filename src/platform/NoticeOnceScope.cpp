/*
 * Stands in front of the current message box service and drops repeated OK notices, remembering
 * each one by text, caption and full style.
 */
#include "platform/NoticeOnceScope.h"

#include <algorithm>

namespace zyn
{
// m_inner is declared before m_override, so it binds to the former service; the other way round it
// would refer to this object and Show would call itself.
NoticeOnceScope::NoticeOnceScope() : m_inner(GetMessageBoxService()), m_override(*this) {}

int NoticeOnceScope::Show(const CString& text, const CString& caption, unsigned int type)
{
    if ((type & MB_TYPEMASK) != MB_OK)
        return m_inner.Show(text, caption, type);
    const bool seen = std::any_of(m_shown.begin(), m_shown.end(), [&](const Shown& shown) {
        return shown.type == type && shown.text == text && shown.caption == caption;
    });
    if (seen)
        return IDOK;
    m_shown.push_back({text, caption, type});
    return m_inner.Show(text, caption, type);
}
} // namespace zyn
