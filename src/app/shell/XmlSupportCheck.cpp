#include "app/shell/XmlSupportCheck.h"

#include "platform/MessageBoxService.h"

#include <libxml/tree.h>
#include <libxml/xmlversion.h>
#include <libxml/xmlwriter.h>

namespace
{
bool DocumentWorks()
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (!doc)
        return false;
    xmlFreeDoc(doc);
    return true;
}

bool WriterWorks()
{
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer)
        return false;
    xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
    const bool ok = writer != nullptr;
    if (writer)
        xmlFreeTextWriter(writer);
    xmlBufferFree(buffer);
    return ok;
}
} // namespace

bool CheckXmlSupport(XmlCheckFaults faults)
{
    xmlCheckVersion(LIBXML_VERSION);
    const bool documentOk = DocumentWorks() && !faults.document;
    const bool writerOk = WriterWorks() && !faults.writer;
    if (documentOk && writerOk)
        return true;
    zyn::MessageBox("The XML library libxml2 is missing or does not work.\n\n"
                    "libxml2 is required for ZYN Quillane\xE2\x84\xA2. To fix, install the package libxml2 "
                    "(version 2.9 or later) with the system's package manager.\n\n"
                    "ZYN Quillane\xE2\x84\xA2 will exit when this window is closed.",
                    zyn::MB_OK | zyn::MB_ICONERROR, "Error");
    return false;
}
