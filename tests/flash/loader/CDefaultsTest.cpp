// The flash loader's remembered choices: the stored record of each writer
// version, the golden bytes of the current one, and what the tool is told.
#include "flash/loader/CDefaults.h"

#include "persist/archive/CArchive.h"
#include "persist/archive/CArchiveException.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
class FakeOwner final : public CDefaults::Owner
{
public:
    void SetModified(bool modified) override { modifiedCalls.push_back(modified); }
    CString ProjectFolder() const override { return "/projects/board/"; }
    CString LibraryPath() const override { return ""; }
    std::vector<bool> modifiedCalls;
};

// A record as a writer of `version` stored it; `fields` lists what that
// writer wrote after the version text, in order.
struct Field
{
    bool isText;
    std::int32_t number;
    const char* text;
};

std::vector<std::uint8_t> Record(const char* version, std::initializer_list<Field> fields)
{
    std::ostringstream out;
    {
        CArchive ar(out);
        ar << CString(version);
        for (const Field& f : fields)
        {
            if (f.isText)
                ar << CString(f.text);
            else
                ar << f.number;
        }
        ar.Flush();
    }
    const std::string bytes = out.str();
    return {bytes.begin(), bytes.end()};
}

Field N(std::int32_t n)
{
    return {false, n, nullptr};
}
Field T(const char* text)
{
    return {true, 0, text};
}

TEST(CDefaultsRecord, OlderWritersLeaveOutFieldsByTheirVersion)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> record;
        CDefaults::Values want;
    };
    const auto values = [](int skip, int eraseAll, int mode, std::uint32_t start, std::uint32_t end, const char* boot,
                           int flashType) {
        CDefaults::Values v;
        v.imagePath = "C:\\img\\a.img";
        v.skipBootLoader = skip;
        v.eraseAll = eraseAll;
        v.mode = mode;
        v.rangeStart = start;
        v.rangeEnd = end;
        v.bootLoaderSizeText = boot;
        v.flashType = flashType;
        return v;
    };
    const Case cases[] = {
        // Path, skip, reserved, then erase-all and mode; both come out 0.
        {"V2.5", Record("V2.5", {T("C:\\img\\a.img"), N(1), N(7), N(1), N(1)}), values(1, 0, 0, 0, 0, "16KB", 0)},
        // The range flag chose the sector range before there were modes.
        {"3.1.8", Record("3.1.8", {T("C:\\img\\a.img"), N(0), N(0), N(1), N(0x10000), N(0x1FFFF), N(1), N(0)}),
         values(0, 0, 2, 0x10000, 0x1FFFF, "16KB", 0)},
        {"V3.0.0", Record("V3.0.0", {T("C:\\img\\a.img"), N(1), N(0), N(0), N(0x20000), N(0x2FFFF), N(1), N(2)}),
         values(1, 0, 0, 0x20000, 0x2FFFF, "16KB", 0)},
        {"V4.0", Record("V4.0", {T("C:\\img\\a.img"), N(1), N(0), N(1), N(0x30000), N(0x3FFFF), T("32 KB"), N(1),
                                 N(0)}),
         values(1, 0, 2, 0x30000, 0x3FFFF, "32 KB", 0)},
        {"V8.2", Record("V8.2", {T("C:\\img\\a.img"), N(1), N(0), N(1), N(0x30000), N(0x3FFFF), T("64 KB"), N(1),
                                 N(1)}),
         values(1, 1, 1, 0x30000, 0x3FFFF, "64 KB", 0)},
        {"V9.0", Record("V9.0", {T("C:\\img\\a.img"), N(0), N(0), N(0), N(0x30000), N(0x3FFFF), T("128 KB"), N(0),
                                 N(2), N(0), N(1)}),
         values(0, 0, 2, 0x30000, 0x3FFFF, "128 KB", 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDefaults::Deserialize(c.record), c.want);
    }
}

TEST(CDefaultsRecord, TheCurrentFormIsStoredByteForByteAndReadsBack)
{
    CDefaults::Values v;
    v.imagePath = "a.img";
    v.skipBootLoader = 1;
    v.eraseAll = 1;
    v.mode = 2;
    v.rangeStart = 0x10000;
    v.rangeEnd = 0x1FFFF;
    v.bootLoaderSizeText = "32 KB";
    v.flashType = 1;
    const std::vector<std::uint8_t> want{
        4,    'V',  '9',  '.',  '1',  5,    'a',  '.', 'i', 'm', 'g', //
        1,    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,   0, // skip, reserved, former range flag
        0,    0,    1,    0,    0xFF, 0xFF, 1,    0,                     // range start and end
        5,    '3',  '2',  ' ',  'K',  'B',                               // boot loader
        1,    0,    0,    0,    2,    0,    0,    0,                     // erase all, mode
        0,    0,    0,    0,    1,    0,    0,    0,                     // reserved, flash type
    };
    EXPECT_EQ(CDefaults::Serialize(v), want);
    EXPECT_EQ(CDefaults::Deserialize(want), v);
    EXPECT_GE(CString(CDefaults::kVersion).Compare("V9.0"), 0);

    // A record cut short is an error, not values read from nowhere.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, want.size() - 1})
    {
        const std::vector<std::uint8_t> shorter(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(CDefaults::Deserialize(shorter), CArchiveException) << cut;
    }
}

TEST(CDefaultsRecord, ChangesMarkTheToolModifiedOnlyWhenTheyDifferFromTheSavedCopy)
{
    FakeOwner owner;
    CDefaults defaults(owner);
    defaults.SetDefaults();
    EXPECT_EQ(defaults.current.imagePath, "/projects/board/Flash.img");
    EXPECT_EQ(defaults.current.bootLoaderSizeText, "16KB");
    defaults.CommitSaved();
    defaults.MarkModifiedIfChanged();
    EXPECT_TRUE(owner.modifiedCalls.empty());
    defaults.current.rangeEnd = 0x1FFFF;
    defaults.MarkModifiedIfChanged();
    EXPECT_EQ(owner.modifiedCalls, std::vector<bool>{true});
    defaults.current.rangeEnd = 0;
    owner.modifiedCalls.clear();
    defaults.MarkModifiedIfChanged();
    EXPECT_TRUE(owner.modifiedCalls.empty());
}
} // namespace
