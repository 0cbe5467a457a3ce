/*
 * Offers each element name to the command factory first; the base parser handles the rest.
 */
#include "projector/I2CParser.h"

#include "projector/CommandTagFactory.h"

std::unique_ptr<Tag> I2CParser::CreateTag(const CString& name)
{
    if (auto tag = CommandTagFactory::Create(name))
        return tag;
    return Parser::CreateTag(name);
}
