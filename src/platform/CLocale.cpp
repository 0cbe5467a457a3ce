/*
 * Swaps a thread's locale by saving what uselocale returns and handing it back on destruction.
 */
#include "platform/CLocale.h"

namespace zyn
{
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

ScopedCLocale::ScopedCLocale() : m_previous(uselocale(CLocale())) {}

ScopedCLocale::~ScopedCLocale()
{
    uselocale(m_previous);
}
} // namespace zyn
