#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"
#include "project/DMDTimingData.h"
#include "project/ProjectEvent.h"
#include "project/QVProject.h"

BOOST_CLASS_EXPORT_IMPLEMENT(ProjectEvent)
BOOST_CLASS_EXPORT_IMPLEMENT(QVProject)
BOOST_CLASS_EXPORT_IMPLEMENT(DMDTimingData)

void RegisterProjectExports()
{
    // Referring to this translation unit keeps the registrations above.
}
