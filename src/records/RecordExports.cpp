/*
 * Registers the record and sequence classes for export, so that archives can create them by key.
 * The serialization headers must stand above the macros, since Boost instantiates the code for the
 * archive types included by then.
 */
#include "records/RecordExports.h"

#include "records/RecordSerialization.h"
#include "records/SequenceSerialization.h"

BOOST_CLASS_EXPORT_IMPLEMENT(XmlDB::File)
BOOST_CLASS_EXPORT_IMPLEMENT(XmlDB::Filters)
BOOST_CLASS_EXPORT_IMPLEMENT(XmlDB::Filter)
BOOST_CLASS_EXPORT_IMPLEMENT(XmlDB::Sorters)
BOOST_CLASS_EXPORT_IMPLEMENT(XmlDB::Sorter)
BOOST_CLASS_EXPORT_IMPLEMENT(XmlDB::Table)
BOOST_CLASS_EXPORT_IMPLEMENT(XmlDB::Schema)
BOOST_CLASS_EXPORT_IMPLEMENT(XmlDB::Record)
BOOST_CLASS_EXPORT_IMPLEMENT(Sequence)
BOOST_CLASS_EXPORT_IMPLEMENT(SequenceData)

namespace XmlDB
{
void RegisterRecordExports()
{
    // Referring to this translation unit is what keeps the registrations.
}
} // namespace XmlDB
