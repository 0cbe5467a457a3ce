#include "app/tools/MenuMerge.h"

CString StripAmpersands(const CString& text)
{
    CString result = text;
    result.Remove('&');
    return result;
}

namespace
{
zyn::MenuItem* FindPopup(std::vector<zyn::MenuItem>& items, const CString& text)
{
    const CString wanted = StripAmpersands(text);
    for (zyn::MenuItem& item : items)
        if (item.kind == zyn::MenuItem::Kind::Popup && StripAmpersands(item.text) == wanted)
            return &item;
    return nullptr;
}
} // namespace

bool MergeMenu(std::vector<zyn::MenuItem>& destination, const std::vector<zyn::MenuItem>& source,
               bool topLevel)
{
    if (source.empty())
        return true;
    if (!topLevel && !destination.empty())
        destination.push_back(zyn::MenuItem::Separator());

    for (const zyn::MenuItem& item : source)
    {
        if (item.kind != zyn::MenuItem::Kind::Popup)
        {
            destination.push_back(item);
            continue;
        }
        if (topLevel)
            if (zyn::MenuItem* counterpart = FindPopup(destination, item.text))
            {
                if (!MergeMenu(counterpart->items, item.items, false))
                    return false;
                continue;
            }
        zyn::MenuItem popup = zyn::MenuItem::Popup(item.text, {});
        popup.checked = item.checked;
        popup.grayed = item.grayed;
        if (!MergeMenu(popup.items, item.items, false))
            return false;
        std::size_t position = destination.size();
        if (topLevel)
            for (std::size_t i = 0; i < destination.size(); ++i)
            {
                const CString text = StripAmpersands(destination[i].text);
                if (text == "Window" || text == "?" || text == "Help")
                {
                    position = i;
                    break;
                }
            }
        destination.insert(destination.begin() + static_cast<std::ptrdiff_t>(position), std::move(popup));
    }
    return true;
}
