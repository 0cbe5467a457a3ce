#pragma once

#include "persist/Parser.h"

// The reader of ".projector" files: the panel language plus the command
// elements (devices, commands, data tags, steps, log text). Element names
// match without regard to case and keep their spelling in the tree.
class I2CParser : public Parser
{
public:
    explicit I2CParser(std::ostream* errorStream = nullptr) : Parser(errorStream) {}

protected:
    std::unique_ptr<Tag> CreateTag(const CString& name) override;
};
