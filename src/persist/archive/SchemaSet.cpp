#include "persist/archive/SchemaSet.h"

#include "persist/archive/xml_archive_exception.h"

#include <libxml/xmlschemas.h>

#include <climits>
#include <string>

namespace zyn::archive
{
namespace
{
// Keeps the first error instead of printing to stderr.
struct FirstError
{
    int code = 0;
    std::string message;
};

void Collect(void* context, xmlErrorPtr error)
{
    auto* first = static_cast<FirstError*>(context);
    if (!error || first->code != 0)
        return;
    first->code = error->code;
    first->message = error->message ? error->message : "";
    while (!first->message.empty() && (first->message.back() == '\n' || first->message.back() == ' '))
        first->message.pop_back();
    first->message += " (line: " + std::to_string(error->line) + ")";
}

[[noreturn]] void Fail(const FirstError& error, const char* fallback)
{
    throw xml_archive_exception(error.code ? error.code : -1, error.code ? error.message : std::string(fallback));
}
} // namespace

void SchemaSet::Deleter::operator()(_xmlSchema* schema) const
{
    xmlSchemaFree(schema);
}

SchemaSet::SchemaSet(std::string_view schemaText)
{
    if (schemaText.size() > INT_MAX)
        throw xml_archive_exception(-1, "schema too large");
    FirstError error;
    xmlSchemaParserCtxtPtr parser =
        xmlSchemaNewMemParserCtxt(schemaText.data(), static_cast<int>(schemaText.size()));
    if (!parser)
        Fail(error, "cannot read schema");
    xmlSchemaSetParserStructuredErrors(parser, Collect, &error);
    m_schema.reset(xmlSchemaParse(parser));
    xmlSchemaFreeParserCtxt(parser);
    if (!m_schema)
        Fail(error, "invalid schema");
}

SchemaSet::~SchemaSet() = default;

void SchemaSet::Validate(_xmlDoc* doc) const
{
    FirstError error;
    xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(m_schema.get());
    if (!context)
        Fail(error, "cannot validate");
    xmlSchemaSetValidStructuredErrors(context, Collect, &error);
    const int result = xmlSchemaValidateDoc(context, doc);
    xmlSchemaFreeValidCtxt(context);
    if (result != 0)
        Fail(error, "document does not match its schema");
}
} // namespace zyn::archive
