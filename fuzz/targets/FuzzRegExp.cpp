#include "FuzzTarget.h"

#include "values/RegExp.h"

#include <string>

// The first byte picks the letter case; up to the first zero byte is the
// pattern, the rest the searched text.
ZYN_FUZZ_TARGET(regex)
{
    if (size == 0)
        return;
    const bool caseSensitive = (data[0] & 1) != 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    const std::string pattern = rest.substr(0, split);
    const std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);
    RegExp re;
    if (re.Parse(pattern.c_str(), caseSensitive) != 0)
        return;
    RegExpMatchContext context;
    const char* end = nullptr;
    if (re.Match(text.c_str(), &context, &end))
    {
        for (int group = 0; group < context.GetGroupCount(); ++group)
            context.GetGroupText(group);
    }
}
