#include "layout/parser/LayoutParser.h"

#include "layout/pages/PageBuilder.h"
#include "platform/MessageBoxService.h"

#include "layout/parser/TagDflt.h"
#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"

#include <functional>

namespace
{
template <class T>
std::unique_ptr<LayoutTag> Make(const CString& name)
{
    return std::make_unique<T>(name);
}

struct ElementEntry
{
    const char* name;
    std::unique_ptr<LayoutTag> (*make)(const CString&);
};

constexpr ElementEntry kElements[] = {
    {"ui", &Make<TagUI>},           {"default", &Make<TagDflt>},      {"checkbox", &Make<TagChkBox>},
    {"radio", &Make<TagRadio>},     {"slider", &Make<TagSlider>},     {"edit", &Make<TagEdit>},
    {"text", &Make<TagText>},       {"button", &Make<TagButton>},     {"droplist", &Make<TagDroplist>},
    {"groupbox", &Make<TagGroupBox>}, {"rule", &Make<TagRule>},       {"page", &Make<TagPage>},
    {"progress", &Make<TagProgress>},
};
} // namespace

LayoutParser::LayoutParser(std::ostream* errorStream)
    : Parser(errorStream), m_site(std::make_shared<ParseErrorSite>(this))
{
}

LayoutParser::LayoutParser(const LayoutParser& other)
    : Parser(other), m_site(std::make_shared<ParseErrorSite>(this))
{
}

LayoutParser::~LayoutParser()
{
    m_site->Detach();
}

std::unique_ptr<Tag> LayoutParser::CreateTag(const CString& name)
{
    for (const ElementEntry& entry : kElements)
    {
        if (name.CompareNoCase(entry.name) != 0)
            continue;
        std::unique_ptr<LayoutTag> tag = entry.make(name);
        Adopt(*tag);
        return tag;
    }
    return Parser::CreateTag(name);
}

void LayoutParser::Adopt(LayoutTag& tag) const
{
    tag.SetErrorSite(m_site);
}

TagUI* LayoutParser::GetUI() const
{
    Tag* root = GetRoot();
    if (!root)
        return nullptr;
    TagPosition position = root->GetFirstChildPosition();
    while (Tag* child = root->GetNextChild(position))
        if (auto* ui = dynamic_cast<TagUI*>(child))
            return ui;
    return nullptr;
}

CString LayoutParser::LocateError(const CString& text)
{
    try
    {
        ReportError(text);
    }
    catch (const CString& located)
    {
        return located;
    }
    return text;
}

bool LayoutParser::BuildPage(ConsumerWnd& window, TagUI* ui, TagPage& page)
{
    return BuildPageAt(window, ui, page, 0, 0);
}

bool LayoutParser::BuildPageAt(ConsumerWnd& window, TagUI* ui, TagPage& page, int dx, int dy)
{
    try
    {
        PageBuilder builder(window, ui);
        builder.Build(page, dx, dy);
        return true;
    }
    catch (const CString& error)
    {
        zyn::AfxMessageBox(error);
        return false;
    }
}
