#pragma once

#include "flash/loader/RememberedChoicesWrite.h"
#include "platform/CString.h"

#include <cstdint>
#include <string>

class CArchive;
class QVProject;

// What the small-projector loader remembers between runs: the image, the
// download mode and its ranges. Kept as the binary value "Defaults" of
// section "VeskLoader", with a saved copy so changes mark the tool modified.
class CVeskDefaults
{
public:
    static constexpr const char* kSection = "VeskLoader";
    static constexpr const char* kKey = "Defaults";
    static constexpr const char* kDefaultImageName = "Flash.img";

    enum Mode
    {
        Complete = 0,
        SectorRange = 1,
    };

    // The tool the record belongs to: where the project is and who is told
    // about changes.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual QVProject* GetProject() const = 0;
        virtual void SetModified(bool modified) = 0;
    };

    struct Values
    {
        CString imagePath;
        int skipHwBinary = 1;
        int mode = Complete;
        std::uint32_t rangeStart = 0;
        std::uint32_t rangeEnd = 0; // exclusive
        CString hwBinarySize = "16KB";

        bool operator==(const Values&) const = default;
    };

    explicit CVeskDefaults(Owner& owner);

    // The values of a first run; the image is "Flash.img" in the project folder.
    void SetDefaults();
    // Reads the stored record. None stored: the defaults, and the tool is
    // modified. An unreadable one is reported and changes nothing (false).
    bool Load();
    // Stores the record; false after a failure, told as `save` says.
    bool Save(ChoicesSave save);
    // Marks the tool modified when anything differs from the saved copy.
    void MarkModifiedIfChanged();
    void CommitSaved() { saved = current; }
    // Looks for the image in the project folder, then in the library, when
    // the stored one is gone (always when forced); "Flash.img" in the
    // project folder when neither has it.
    void RelocateImagePath(bool force = false);

    // The stored form: image path, skip flag, two reserved ints, range start,
    // range end, size text, mode (class-library archive form).
    void Serialize(CArchive& ar);
    static std::string ToBytes(const Values& values);
    // Throws CArchiveException when the bytes do not hold a whole record.
    static Values FromBytes(const std::string& bytes);

    Values current;
    Values saved;

private:
    CString ProjectFolder() const;

    Owner& m_owner;
};
