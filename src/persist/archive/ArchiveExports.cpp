#include "persist/archive/ArchiveExports.h"

#include "persist/archive/TagSerialization.h"
#include "persist/archive/ValueSerialization.h"
#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"

BOOST_CLASS_EXPORT_IMPLEMENT(Value)
BOOST_CLASS_EXPORT_IMPLEMENT(Attribute)
BOOST_CLASS_EXPORT_IMPLEMENT(Content)
BOOST_CLASS_EXPORT_IMPLEMENT(Tag)
BOOST_CLASS_EXPORT_IMPLEMENT(TagGroup)
BOOST_CLASS_EXPORT_IMPLEMENT(TagWrapper)

namespace zyn::archive
{
void RegisterArchiveExports()
{
    // Referring to the registrations' translation unit is what keeps them;
    // the objects themselves were built during static initialisation.
}
} // namespace zyn::archive
