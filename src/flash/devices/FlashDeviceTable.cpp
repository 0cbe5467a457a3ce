#include "flash/devices/FlashDeviceTable.h"

#include "flash/devices/FlashNumber.h"
#include "persist/archive/ArchiveFile.h"
#include "persist/archive/xml_iarchive.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/QVException.h"

#include <QCoreApplication>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace
{
// A field of a text-table line; `present` is false for an empty field and
// for one past the end of the line.
struct Fields
{
    std::vector<std::string> items;

    bool Present(std::size_t index) const { return index < items.size() && !items[index].empty(); }
    const std::string& At(std::size_t index) const { return items[index]; }
};

Fields SplitFields(const std::string& line)
{
    Fields fields;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string::npos)
        {
            fields.items.push_back(line.substr(start));
            break;
        }
        fields.items.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    return fields;
}

// The text between the first double quote and the next one (or the end); a
// field without quotes unchanged.
std::string Unquote(const std::string& field)
{
    const std::size_t open = field.find('"');
    if (open == std::string::npos)
        return field;
    const std::size_t close = field.find('"', open + 1);
    return field.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

std::uint32_t Number(const std::string& field)
{
    return zyn::ParseUnsigned(field.c_str(), 0).bits;
}

std::string LineError(int line, const char* what)
{
    return "Line " + std::to_string(line) + ": " + what;
}

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}
} // namespace

CString FlashDeviceTable::ProgramFolder() const
{
    if (m_programFolder)
        return *m_programFolder;
    if (!QCoreApplication::instance())
        return CString("./");
    return CString((QCoreApplication::applicationDirPath() + QLatin1Char('/')).toUtf8().constData());
}

int FlashDeviceTable::Load(const CString& folder, bool xml)
{
    const char* fileName = xml ? kXmlFileName : kTextFileName;
    // Each attempt starts from the first format version: a failed table
    // written in a later version must not change how the next one is read.
    const auto attempt = [&](const CString& path) {
        m_records.clear();
        m_version = 1;
        m_sourceName = path;
        return xml ? LoadXmlFile(path) : LoadTextFile(path);
    };
    int result = attempt(folder + fileName);
    if (result != kLoaded)
        result = attempt(ProgramFolder() + fileName);
    if (result != kLoaded)
        result = LoadBuiltIn(xml);
    return result;
}

int FlashDeviceTable::LoadBuiltIn(bool xml)
{
    m_records.clear();
    m_version = 1;
    m_sourceName = kBuiltInSourceName;
    if (xml)
    {
        m_xmlError = ReadXmlText(BuiltInFlashTableXml());
        return m_xmlError.IsEmpty() ? kLoaded : kReadError;
    }
    try
    {
        ReadText(BuiltInFlashTableText(), m_sourceName);
        return kLoaded;
    }
    catch (const QVException& e)
    {
        e.ReportError();
        return kReadError;
    }
}

int FlashDeviceTable::LoadTextFile(const CString& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.GetString(), "rb"), &std::fclose);
    if (!file)
    {
        const int error = errno;
        if (error == ENOENT)
            return kNotFound;
        const CString text = CString("Cannot open file ") + path + ".\n" + std::strerror(error);
        zyn::AfxMessageBox(text.GetString(), zyn::MB_OK | zyn::MB_ICONERROR);
        return kCannotOpen;
    }
    std::string content;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        content.append(buffer, got);
    try
    {
        if (std::ferror(file.get()))
            throw QVException(CString("Error reading file ") + path + ".");
        ReadText(content, path);
        return kLoaded;
    }
    catch (const QVException& e)
    {
        e.ReportError();
        return kReadError;
    }
    catch (const std::exception& e)
    {
        QVException(CString(e.what())).ReportError();
        return kReadError;
    }
}

void FlashDeviceTable::ReadText(std::string_view text, const CString& path)
{
    std::vector<std::string> errors;
    FlashDeviceRecord record;
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;

        if (const std::size_t comment = line.find("//"); comment != std::string::npos)
            line.erase(comment);
        line = Trim(line);
        if (line.empty())
            continue;

        const Fields f = SplitFields(line);
        if (f.Present(0) && f.At(0) == "Version")
        {
            if (!f.Present(1))
                errors.push_back(LineError(lineNumber, "Missing version number"));
            else
                m_version = static_cast<int>(Number(Unquote(f.At(1))));
            continue;
        }

        record.Reset();
        const bool longIds = m_version >= 2;
        std::size_t i = 0;
        const auto need = [&](const char* what) {
            if (f.Present(i))
                return true;
            errors.push_back(LineError(lineNumber, what));
            return false;
        };
        if (!need("Missing version header"))
            continue;
        record.manufacturerName = Unquote(f.At(i++)).c_str();
        if (!need("Missing manufacturer ID"))
            continue;
        record.manufacturerId = Number(f.At(i++));
        if (longIds)
        {
            if (!need("Missing manufacturer Long ID"))
                continue;
            record.manufacturerLongId = zyn::flash::ParseUnsigned64(f.At(i++));
        }
        if (!need("Missing device name"))
            continue;
        record.deviceName = Unquote(f.At(i++)).c_str();
        if (!need("Missing device ID"))
            continue;
        record.deviceId = Number(f.At(i++));
        if (longIds)
        {
            if (!need("Missing device Long ID"))
                continue;
            record.deviceLongId = zyn::flash::ParseUnsigned64(f.At(i++));
        }
        if (!need("Missing size in Mbits"))
            continue;
        record.sizeInMegabits = Number(f.At(i++));
        if (!need("Missing algorithm type"))
            continue;
        record.algorithm = Number(f.At(i++));
        if (!need("Missing size in bytes"))
            continue;
        record.sizeInBytes = Number(f.At(i++));
        if (!need("Missing number of sectors"))
            continue;
        // The count is not trusted to size anything: the addresses are read
        // one by one until the count is reached or the fields run out.
        const std::uint32_t count = Number(f.At(i++));
        bool good = true;
        for (std::uint32_t s = 0; s < count && good; ++s, ++i)
        {
            if (!need("Too few sector addresses"))
            {
                good = false;
                break;
            }
            const std::uint32_t address = Number(f.At(i));
            if (s > 0 && address <= record.sectorStarts.back())
            {
                errors.push_back("Line " + std::to_string(lineNumber)
                                 + ": Sector addresses not in ascending order.\n(error occurred in sector number "
                                 + std::to_string(s) + ", text was \"" + f.At(i) + "\")");
                good = false;
                break;
            }
            record.sectorStarts.push_back(address);
        }
        if (!good)
            continue;
        if (record.algorithm >= 10)
        {
            record.serial = true;
            record.algorithm -= 10;
            if (f.Present(i))
                record.trailingValue = Number(f.At(i));
        }
        m_records.push_back(record);
    }
    if (!errors.empty())
    {
        std::string message = "The following errors occurred while reading: ";
        message += path.GetString();
        for (const std::string& e : errors)
            message += "\n" + e;
        throw QVException(CString(message.c_str()));
    }
}

int FlashDeviceTable::LoadXmlFile(const CString& path)
{
    m_xmlError = ReadXmlFromFile(path);
    return m_xmlError.IsEmpty() ? kLoaded : kReadError;
}

namespace
{
// The elements of one device as the table file holds them; absent elements
// keep these values.
struct XmlDevice
{
    CString name;
    unsigned int id = 0;
    unsigned int sizeInMegabits = 0;
    unsigned int eraseOpcode = FlashDeviceRecord::kDefaultEraseOpcode;
    unsigned int eraseBytes = FlashDeviceRecord::kDefaultEraseBytes;
};

template <class T>
void LoadElement(zyn::archive::xml_iarchive& ar, const char* name, T& value)
{
    ar.load_start(name);
    if (ar.current_present())
        ar.load(value);
    ar.load_end(name);
}

std::vector<FlashDeviceRecord> ConvertXml(zyn::archive::xml_iarchive& ar)
{
    std::vector<FlashDeviceRecord> records;
    ar.load_start("flashdeviceparameters");
    if (!ar.current_present())
        throw QVException(CString("missing element flashdeviceparameters"));
    const std::size_t makers = ar.count_elements("manufacturer");
    for (std::size_t m = 0; m < makers; ++m)
    {
        ar.load_start("manufacturer");
        CString makerName;
        unsigned int makerId = 0;
        LoadElement(ar, "name", makerName);
        LoadElement(ar, "id", makerId);
        const std::size_t devices = ar.count_elements("device");
        for (std::size_t d = 0; d < devices; ++d)
        {
            XmlDevice dev;
            ar.load_start("device");
            LoadElement(ar, "name", dev.name);
            LoadElement(ar, "id", dev.id);
            LoadElement(ar, "size_in_megabits", dev.sizeInMegabits);
            LoadElement(ar, "erase_opcode", dev.eraseOpcode);
            LoadElement(ar, "erase_bytes", dev.eraseBytes);
            ar.load_end("device");

            // A zero erase size would never move past the first sector, and
            // a size past 4 GB does not fit the device's 32-bit addresses.
            if (dev.eraseBytes == 0)
                throw QVException(CString("erase_bytes is 0 for device ") + dev.name);
            const std::uint64_t size = std::uint64_t{dev.sizeInMegabits} << 17;
            if (size > 0xFFFFFFFFull)
                throw QVException(CString("size_in_megabits too large for device ") + dev.name);
            // A tiny erase size on a large part would list billions of
            // sectors; no real part comes near the bound.
            const std::uint64_t sectors = (size + dev.eraseBytes - 1) / dev.eraseBytes;
            if (sectors > FlashDeviceRecord::kMaxSectors)
                throw QVException(CString::Formatted("erase_bytes %u gives %llu sectors (more than %u) for device ",
                                                     dev.eraseBytes, static_cast<unsigned long long>(sectors),
                                                     static_cast<unsigned>(FlashDeviceRecord::kMaxSectors)) +
                                  dev.name);

            FlashDeviceRecord r;
            r.manufacturerName = makerName;
            r.manufacturerId = makerId;
            r.deviceName = dev.name;
            r.deviceId = dev.id;
            r.serial = true;
            r.sizeInMegabits = dev.sizeInMegabits;
            r.sizeInBytes = static_cast<std::uint32_t>(size);
            r.eraseOpcode = static_cast<std::uint8_t>(dev.eraseOpcode & 0xFF);
            r.eraseBytes = dev.eraseBytes;
            r.sectorStarts.reserve(static_cast<std::size_t>(sectors));
            for (std::uint64_t start = 0; start < size; start += dev.eraseBytes)
                r.sectorStarts.push_back(static_cast<std::uint32_t>(start));
            records.push_back(std::move(r));
        }
        ar.load_end("manufacturer");
    }
    ar.load_end("flashdeviceparameters");
    return records;
}

template <class Read>
CString CatchXml(Read&& read)
{
    try
    {
        read();
        return {};
    }
    catch (const QVException& e)
    {
        return CString("Error: ") + e.GetMessage();
    }
    catch (const std::exception& e)
    {
        return CString("Error: ") + e.what();
    }
    catch (...)
    {
        return CString("Error: unexpected exception reading archive");
    }
}
} // namespace

CString FlashDeviceTable::ReadXmlFromFile(const CString& path)
{
    return CatchXml([&] {
        ArchiveFile file(path);
        auto& ar = file.OpenInputArchive(kXmlArchiveFlags);
        std::vector<FlashDeviceRecord> records = ConvertXml(ar);
        m_records.insert(m_records.end(), records.begin(), records.end());
    });
}

CString FlashDeviceTable::ReadXmlText(std::string_view text)
{
    return CatchXml([&] {
        zyn::archive::xml_iarchive ar(text, kXmlArchiveFlags);
        std::vector<FlashDeviceRecord> records = ConvertXml(ar);
        m_records.insert(m_records.end(), records.begin(), records.end());
    });
}

const FlashDeviceRecord* FlashDeviceTable::Find(std::uint32_t manufacturerId, std::uint32_t deviceId) const
{
    for (const FlashDeviceRecord& r : m_records)
        if (r.manufacturerId == manufacturerId && r.deviceId == deviceId)
            return &r;
    return nullptr;
}

const FlashDeviceRecord* FlashDeviceTable::FindLong(std::uint64_t manufacturerLongId,
                                                    std::uint64_t deviceLongId) const
{
    for (const FlashDeviceRecord& r : m_records)
        if (r.manufacturerLongId == manufacturerLongId && r.deviceLongId == deviceLongId)
            return &r;
    return nullptr;
}
