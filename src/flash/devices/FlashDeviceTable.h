#pragma once

#include "flash/devices/FlashDeviceRecord.h"
#include "platform/CString.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The flash parts a loader knows, read from the comma-separated text table
// ("FlashDeviceParameters.txt") or the XML table
// ("VeskFlashDeviceParameters.xml"), looked for in the caller's folder, then
// beside the program, then taken from the copy built into the program.
class FlashDeviceTable
{
public:
    static constexpr const char* kTextFileName = "FlashDeviceParameters.txt";
    static constexpr const char* kXmlFileName = "VeskFlashDeviceParameters.xml";
    static constexpr const char* kBuiltInSourceName = "<Internal FlashDeviceParameters>";
    // The archive flags the XML table is read with: a plain XML file or the
    // compressed and enciphered archive forms.
    static constexpr std::uint32_t kXmlArchiveFlags = 0x78000001;

    // Results of the load calls.
    static constexpr int kLoaded = 0;
    static constexpr int kNotFound = 1;
    static constexpr int kCannotOpen = 2;
    static constexpr int kReadError = 3;

    // Tries folder + file name, then the program folder + file name, then
    // the built-in copy, each only when the one before failed; the code of
    // the last attempt (0 when one loaded). `folder` is used as given (a
    // library path ends in its separator; "" means the current directory).
    int Load(const CString& folder, bool xml);
    // The copy built into the program.
    int LoadBuiltIn(bool xml);
    // One file: 0, 1 when it does not exist (nothing shown), 2 when it cannot
    // be opened (shown), 3 when its reading failed (shown). XML: 0 or 3,
    // never shown (see LastXmlError).
    int LoadTextFile(const CString& path);
    int LoadXmlFile(const CString& path);

    // Reads the text form into the table (after the records already there).
    // Every bad line is skipped and its message collected; at the end a
    // QVException carries them all, the good lines' records staying.
    void ReadText(std::string_view text, const CString& path);

    // The first record with both ids equal; null when there is none.
    const FlashDeviceRecord* Find(std::uint32_t manufacturerId, std::uint32_t deviceId) const;
    const FlashDeviceRecord* FindLong(std::uint64_t manufacturerLongId, std::uint64_t deviceLongId) const;

    const std::vector<FlashDeviceRecord>& Records() const { return m_records; }
    int GetVersion() const { return m_version; }
    const CString& GetSourceName() const { return m_sourceName; }
    // The text of the last failed XML read ("Error: ..."), "" after a good one.
    const CString& LastXmlError() const { return m_xmlError; }

    // Where the second attempt looks; the running program's folder with a
    // trailing '/' unless set.
    void SetProgramFolder(const CString& folder) { m_programFolder = folder; }
    CString ProgramFolder() const;

    // Reads the XML form into the table (after the records already there);
    // returns the error text ("Error: ...") or "". A bad device row fails
    // the whole read and adds nothing.
    CString ReadXmlText(std::string_view text);

private:
    CString ReadXmlFromFile(const CString& path);

    std::vector<FlashDeviceRecord> m_records;
    int m_version = 1;
    CString m_sourceName;
    CString m_xmlError;
    std::optional<CString> m_programFolder;
};

// The built-in tables, as they would stand in the files.
std::string_view BuiltInFlashTableText();
std::string_view BuiltInFlashTableXml();
