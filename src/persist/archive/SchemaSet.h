#pragma once

#include <memory>
#include <string_view>

struct _xmlSchema;
struct _xmlDoc;

namespace zyn::archive
{
// A compiled XML schema the input archive validates its document against.
class SchemaSet
{
public:
    // Compiles the schema text; an invalid schema throws code 4.
    explicit SchemaSet(std::string_view schemaText);
    ~SchemaSet();
    SchemaSet(const SchemaSet&) = delete;
    SchemaSet& operator=(const SchemaSet&) = delete;

    // Throws code 4 with the first validation message when `doc` does not
    // conform.
    void Validate(_xmlDoc* doc) const;

private:
    struct Deleter
    {
        void operator()(_xmlSchema* schema) const;
    };
    std::unique_ptr<_xmlSchema, Deleter> m_schema;
};
} // namespace zyn::archive
