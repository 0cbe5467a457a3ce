#include "projector/commands/CommandTagFactory.h"

#include "projector/commands/TagCommand.h"
#include "projector/commands/TagI2C.h"
#include "projector/commands/TagLog.h"
#include "projector/commands/TagLogFormatting.h"
#include "projector/commands/TagLoop.h"
#include "projector/commands/TagSetVar.h"
#include "projector/commands/TagValue.h"
#include "projector/data/TagBinary.h"
#include "projector/data/TagByte.h"
#include "projector/data/TagDouble.h"
#include "projector/data/TagFloat.h"
#include "projector/data/TagInteger.h"
#include "projector/data/TagString.h"
#include "projector/data/TagVar.h"

#include <array>

namespace
{
using Maker = std::unique_ptr<LayoutTag> (*)(const CString& name);

template <class T> std::unique_ptr<LayoutTag> Make(const CString& name)
{
    return std::make_unique<T>(name);
}

struct Entry
{
    const char* name;
    Maker make;
};

// The tag keeps the name as written; only the choice of class ignores case.
constexpr std::array kElements{
    Entry{"i2c", &Make<TagI2C>},       Entry{"command", &Make<TagCommand>}, Entry{"byte", &Make<TagByte>},
    Entry{"int08", &Make<TagByte>},    Entry{"int16", &Make<TagInt16>},     Entry{"int32", &Make<TagInt32>},
    Entry{"float", &Make<TagFloat>},   Entry{"double", &Make<TagDouble>},   Entry{"string", &Make<TagString>},
    Entry{"binary", &Make<TagBinary>}, Entry{"var", &Make<TagVar>},         Entry{"setvar", &Make<TagSetVar>},
    Entry{"loop", &Make<TagLoop>},     Entry{"log", &Make<TagLog>},         Entry{"value", &Make<TagValue>},
    Entry{"b", &Make<TagBold>},        Entry{"i", &Make<TagItalic>},        Entry{"u", &Make<TagUnderline>},
    Entry{"error", &Make<TagError>},   Entry{"warning", &Make<TagWarning>}, Entry{"info", &Make<TagInfo>},
};
} // namespace

namespace CommandTagFactory
{
std::unique_ptr<LayoutTag> Create(const CString& name)
{
    for (const Entry& entry : kElements)
        if (name.CompareNoCase(entry.name) == 0)
            return entry.make(name);
    return nullptr;
}
} // namespace CommandTagFactory
