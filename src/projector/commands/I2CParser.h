#pragma once

#include "layout/parser/LayoutParser.h"

#include <memory>

// The reader of ".projector" files: the panel language plus the command
// elements (devices, commands, data tags, steps, log text). Element names
// match without regard to case and keep their spelling in the tree; names
// of neither language make generic elements. Every element error ends the
// parse located at its line and column.
class I2CParser : public LayoutParser
{
public:
    explicit I2CParser(std::ostream* errorStream = nullptr);
    // A copy is a fresh parser on the same error stream.
    I2CParser(const I2CParser& other);
    ~I2CParser() override;

protected:
    std::unique_ptr<Tag> CreateTag(const CString& name) override;

private:
    // Locates the errors a log element raises when it refuses a child.
    std::shared_ptr<ParseErrorSite> m_childSite;
};
