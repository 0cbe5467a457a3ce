#pragma once

#include "flash/loader/RememberedChoicesWrite.h"
#include "platform/CString.h"

#include <cstdint>
#include <vector>

namespace zyn
{
class Profile;
}

// The flash loader's remembered choices, kept as the binary value "Defaults"
// of the section "FlashLoader". Older versions of the loader wrote fewer
// fields; the version text at the front of the record tells which are there.
class CDefaults
{
public:
    // What the record is written with; it must compare at or above "V9.0"
    // as a byte string, since readers decide by that.
    static constexpr const char* kVersion = "V9.1";
    static constexpr const char* kSection = "FlashLoader";
    static constexpr const char* kKey = "Defaults";

    struct Values
    {
        CString imagePath;
        int skipBootLoader = 1;
        int eraseAll = 0;
        int mode = 0; // 0 partial, 1 complete, 2 sector range
        std::uint32_t rangeStart = 0;
        std::uint32_t rangeEnd = 0; // inclusive
        CString bootLoaderSizeText = "16KB";
        int reserved = 0;
        int flashType = 0; // 0 the controller's own flash, 1 serial flash

        friend bool operator==(const Values&, const Values&) = default;
    };

    // What the record needs of the tool that owns it.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual void SetModified(bool modified) = 0;
        // Both with or without a trailing separator; "" when there is none.
        virtual CString ProjectFolder() const = 0;
        virtual CString LibraryPath() const = 0;
    };

    explicit CDefaults(Owner& owner) : m_owner(owner) {}

    Values current;
    Values saved;

    // The values of a first start: the image "Flash.img" in the project folder.
    void SetDefaults();
    // From the settings; a record that cannot be read is shown and leaves
    // the current values (false). With no record: the defaults, and the tool
    // counts as modified.
    bool Load(zyn::Profile& settings);
    // Stores the record; false after a failure, told as `save` says.
    bool Save(zyn::Profile& settings, ChoicesSave save);
    // Marks the tool modified when a value differs from the saved copy.
    void MarkModifiedIfChanged();
    void CommitSaved() { saved = current; }
    // An image path that no longer exists (or any, when forced) is looked for
    // by its file name in the project folder, then in the library folder;
    // failing both it becomes "Flash.img" in the project folder.
    void RelocateImagePath(bool forced);

    // The stored form. Reading raises CArchiveException for a record that
    // ends too early.
    static std::vector<std::uint8_t> Serialize(const Values& values, const char* version = kVersion);
    static Values Deserialize(const std::vector<std::uint8_t>& data);

private:
    Owner& m_owner;
};
