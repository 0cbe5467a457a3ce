#include "projector/commands/I2CParser.h"

#include "layout/parser/LayoutTag.h"
#include "projector/commands/CommandTagFactory.h"
#include "projector/commands/TagLogFormatting.h"
#include "projector/functions/FieldFunctions.h"

I2CParser::I2CParser(std::ostream* errorStream)
    : LayoutParser(errorStream), m_childSite(std::make_shared<ParseErrorSite>(this))
{
    // The widgets of the panels read here evaluate their expressions against
    // the command side's function library.
    FieldFunctions::InstallForPanels();
}

I2CParser::I2CParser(const I2CParser& other)
    : LayoutParser(other), m_childSite(std::make_shared<ParseErrorSite>(this))
{
}

I2CParser::~I2CParser()
{
    // Elements may outlive the parser; they report unlocated from now on.
    m_childSite->Detach();
}

std::unique_ptr<Tag> I2CParser::CreateTag(const CString& name)
{
    std::unique_ptr<LayoutTag> tag = CommandTagFactory::Create(name);
    if (!tag)
        return LayoutParser::CreateTag(name);
    Adopt(*tag);
    if (auto* log = dynamic_cast<TagLogFormatting*>(tag.get()))
        log->SetChildErrorSite(m_childSite);
    return tag;
}
