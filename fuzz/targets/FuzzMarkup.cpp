#include "FuzzTarget.h"

#include "persist/markup/Parser.h"
#include "persist/markup/Tag.h"

#include <sstream>
#include <string>

ZYN_FUZZ_TARGET(markup)
{
    std::ostringstream errors;
    Parser parser(&errors);
    parser.ParseText(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    if (Tag* root = parser.GetRoot())
    {
        std::vector<Tag*> found;
        root->CollectByPrefix(nullptr, "a", found);
        root->GetString("x.y|z", "");
    }
}
