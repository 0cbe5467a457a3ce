/*
 * Swaps in a profile on a temporary file; the old one returns before the folder goes.
 */
#include "support/TempProfile.h"

namespace zyn::test
{
TempProfile::TempProfile()
    : m_file(m_dir / "profile.ini"), m_previous(ReplaceProfile(std::make_unique<Profile>(m_file)))
{
}

TempProfile::~TempProfile()
{
    ReplaceProfile(std::move(m_previous));
}
} // namespace zyn::test
