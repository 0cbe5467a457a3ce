/*
 * Tests autolock over a list of signal formats from a comma-separated file and records a pass or
 * fail line for each. Init creates the result file, loads the entries and has Setup order them;
 * RunStep then calls Run, which sets the signal generator, waits for lock, measures and records.
 * Settings, readings and command data travel through the shared FieldList. m_state, m_position,
 * m_received and m_failures carry an entry across a pause for visual confirmation. Clear must come
 * before a second Init, since loading appends and Setup keeps the old parameters while an order
 * exists.
 */
#include "projector/autolock/AlfDvtTest.h"

#include "layout/fields/FieldList.h"
#include "log/streams/tostream.h"
#include "platform/Numbers.h"
#include "platform/TextEncoding.h"
#include "projector/executor/INamedCommandRunner.h"
#include "projector/functions/CalendarClock.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace
{
AlfDvtTest* g_instance = nullptr;

// Input limits: longer names, items and lines keep their first characters.
constexpr std::size_t kMaxNameLength = 49;
constexpr std::size_t kMaxItemLength = 99;
// Counted in bytes as read from the file, before the conversion to text.
constexpr std::size_t kMaxLineLength = 9998;

constexpr const char* kIterationLine = "-----------Iteration complete------------";

// A field of the test's settings page, or one a command fills: created
// holding its default, without telling anyone, when it is missing.
Value FieldOr(const CString& name, const Value& defaultValue)
{
    // The default is stored as well as returned, so a later call with a different default still
    // gets the first one.
    FieldList& fields = FieldList::GetInstance();
    if (const Field* field = fields.Find(name))
        return field->GetValue();
    fields.SetValue(name, defaultValue);
    return defaultValue;
}

// What a command read back; Int 0 when the field does not exist.
Value Reading(const CString& name)
{
    return FieldOr(name, Value(0));
}

// Commands read the fields when they encode their data: nobody is notified.
void SetField(const char* name, const Value& value)
{
    FieldList::GetInstance().SetValue(name, value);
}

using ResultMode = zyn::WholeRecordFile::Mode;

// Appending is the default because each step adds to what is already there; CreateResultFiles
// alone asks for truncation.
bool OpenResult(zyn::WholeRecordFile& file, const CString& path, ResultMode mode = ResultMode::Append)
{
    return file.Open(path.str(), mode);
}

// Numbers in the files are plain decimals whatever the desktop's locale.
std::string ResultDecimal(long long number)
{
    return std::to_string(number);
}

// The next line of a text file without its line end, converted from the
// code page of older files when it is not UTF-8.
bool ReadLine(std::ifstream& file, CString& line)
{
    std::string bytes;
    // A last line without a line end still counts; false comes once nothing more can be read.
    if (!std::getline(file, bytes))
        return false;
    // The input is opened in binary mode, so the carriage return of a CR LF line end is still
    // present here.
    if (!bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    if (bytes.size() > kMaxLineLength)
        bytes.resize(kMaxLineLength);
    line = zyn::LegacyBytesToText(bytes);
    return true;
}

std::vector<CString> SplitItems(const CString& line)
{
    // Empty items keep their place, which the pairing of values and tolerances depends on: "a,,b"
    // gives "a", "" and "b", a trailing comma adds an empty item, and an empty line gives one
    // empty item.
    std::vector<CString> items;
    const std::string& text = line.str();
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t comma = text.find(',', start);
        items.emplace_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

// The items before the first empty one.
std::vector<CString> LeadingItems(const CString& line)
{
    std::vector<CString> items = SplitItems(line);
    // "a,1,,b" keeps "a" and "1". Without an empty item the search returns the end and nothing is
    // erased.
    const auto empty =
        std::find_if(items.begin(), items.end(), [](const CString& item) { return item.IsEmpty(); });
    items.erase(empty, items.end());
    return items;
}

CString Limited(const CString& text, std::size_t length)
{
    return static_cast<std::size_t>(text.GetLength()) > length ? text.Left(static_cast<int>(length)) : text;
}

// A decimal integer after optional white space; what follows is ignored and
// text without a number reads as 0.
int DecimalInt(const CString& text)
{
    return zyn::StrToL(text, nullptr, 10);
}

float DecimalFloat(const char* text)
{
    // Clamped first, because converting a double outside the float range is undefined: 1e300
    // becomes 3.4e38.
    const double value = zyn::StrToD(text);
    return static_cast<float>(std::clamp(value, -3.4e38, 3.4e38));
}

CString GeneratorName(int kind)
{
    // A kind without a name shows as its number, so 7 gives "7".
    switch (kind)
    {
    case 0:
        return "Unspecified";
    case 1:
        return "801GD";
    case 2:
        return "802F";
    default:
        return CString::Formatted("%d", kind);
    }
}

CString Text(const Value& value)
{
    return static_cast<CString>(value);
}
} // namespace

AlfDvtTest::AlfDvtTest(INamedCommandRunner& runner, tostream& log) : m_runner(runner), m_log(log)
{
    g_instance = this;
}

AlfDvtTest::~AlfDvtTest()
{
    Clear();
    // A test created later may have taken the pointer over, and must keep it.
    if (g_instance == this)
        g_instance = nullptr;
}

AlfDvtTest* AlfDvtTest::GetInstance()
{
    return g_instance;
}

void AlfDvtTest::Clear()
{
    // m_sequence points to these entries without owning them, so the two must be emptied together.
    // The empty m_sequence is also what makes the next Setup accept new test parameters.
    m_entries.clear();
    m_columns.clear();
    m_sequence.clear();
    m_position = 0;
    m_iterationsLeft = 0;
    m_testType = 0;
    m_state = kIdle;
    m_received.Empty();
    m_failures = 0;
    m_failed = 0;
    m_passed = 0;
    m_notFound = 0;
    m_pollCount = 5;
}

void AlfDvtTest::WriteError(const CString& text)
{
    m_log << LogError << text << "\n" << LogNormal << std::flush;
}

bool AlfDvtTest::WriteResult(zyn::WholeRecordFile& file, ResultFile which, const std::string& record,
                             const char* consequence)
{
    if (file.Write(record))
        return true;
    // The file keeps its whole lines and takes no more; one message a step
    // for each file, however many lines it refuses.
    const bool second = which == ResultFile::Second;
    const CString& path = second ? m_secondResultPath : m_resultPath;
    bool& told = second ? m_toldSecondWriteFailure : m_toldResultWriteFailure;
    // Init and RunStep clear these flags. A refusal that is not reported still returns false, so
    // callers can act on it whether or not a message was written.
    if (!told)
    {
        told = true;
        WriteError("\nError: Cannot write to " + path + " (" + CString(file.ErrorText()) + ")" + consequence);
    }
    return false;
}

CString AlfDvtTest::ValueText(const AlfDvtEntry& entry, std::size_t index)
{
    // An index past the cells gives an empty text, so callers may ask for the first three columns
    // even if the file defines fewer.
    return index < entry.cells.size() ? Text(entry.cells[index].expected) : CString();
}

bool AlfDvtTest::Init()
{
    m_toldResultWriteFailure = false;
    m_toldSecondWriteFailure = false;
    m_generatorKind = FieldOr("pc_alfdvt_generator", Value(0));
    const CString inputPath = FieldOr("pc_alfdvt_infile", Value("input.txt"));
    // The result file comes first because loading echoes the first two input lines into it, below
    // the header.
    if (!CreateResultFiles(inputPath))
        return false;
    if (!LoadInputFile(inputPath))
        return false;
    const int testType = FieldOr("pc_alfdvt_testtype", Value(0));
    const unsigned int seed = FieldOr("pc_alfdvt_seed", Value(0));
    const int iterations = FieldOr("pc_alfdvt_iterations", Value(0));
    const int timeout = FieldOr("pc_alfdvt_timeout", Value(0));
    return Setup(testType, seed, iterations, timeout);
}

bool AlfDvtTest::CreateResultFiles(const CString& inputPath)
{
    // The folder is put directly in front of the file name, so it must end with its own separator;
    // an empty one leaves the bare name.
    const CString folder = FieldOr("pc_alfdvt_outdir", Value(""));
    // One start time serves both file names and the header, so they agree however long the version
    // commands take.
    m_startTime = zyn::GetCalendarClock().Now();
    std::string name;
    zyn::FormatLocalTime(m_startTime, "AlfDVT_%Y-%m-%d_%H%M-%S.txt", name);
    m_resultPath = folder + CString(name);
    zyn::FormatLocalTime(m_startTime, "AlfDVT_%Y-%m-%d_%H%M-%Sb.txt", name);
    m_secondResultPath = folder + CString(name);

    zyn::WholeRecordFile result;
    // Starts the first file empty. The second one is not opened until Run appends an entry to it.
    if (!OpenResult(result, m_resultPath, ResultMode::Truncate))
    {
        WriteError("\nError: Cannot open " + m_resultPath + " for write");
        return false;
    }
    std::string started;
    zyn::FormatLocalTime(m_startTime, ", started %a %B %d %Y, %H:%M:%S, App v", started, 256);
    CString header = CString("Autolock DVT v") + kVersion + CString(started);
    // The command has to run before the fields are read; a version part whose field is missing
    // prints as 0.
    m_runner.ReadCommands("AlfDvtGetAppVersion");
    header += Text(Reading("pc_alfdvt_appver_maj")) + "." + Text(Reading("pc_alfdvt_appver_min")) + "." +
              Text(Reading("pc_alfdvt_appver_patch"));
    header += ", API v";
    m_runner.ReadCommands("AlfDvtGetAPIVersion");
    header += Text(Reading("pc_alfdvt_apiver_maj")) + "." + Text(Reading("pc_alfdvt_apiver_min")) + "." +
              Text(Reading("pc_alfdvt_apiver_patch"));
    header += ", ASIC v";
    m_runner.ReadCommands("AlfDvtGetASICVersion");
    header += Text(Reading("pc_alfdvt_asicver"));
    header += ", Signal generator: " + GeneratorName(m_generatorKind) + ", " + inputPath + "\n";
    return WriteResult(result, ResultFile::First, header.str(), "");
}

bool AlfDvtTest::LoadInputFile(const CString& path)
{
    if (path.IsEmpty())
    {
        WriteError("\nError: No file specified for input");
        return false;
    }
    std::ifstream input(path.GetString(), std::ios::in | std::ios::binary);
    if (!input.is_open())
    {
        WriteError("\nError: Cannot open " + path + " for read");
        return false;
    }
    // A result file that cannot take the echo leaves the loading going on.
    zyn::WholeRecordFile echo;
    if (!OpenResult(echo, m_resultPath))
        WriteError("\nError: Cannot open " + m_resultPath + " for write");

    CString line;
    // The first line pairs enum names with numbers: "off,0,on,1" makes "off" stand for 0 and "on"
    // for 1 in the enum columns below.
    if (!ReadLine(input, line))
    {
        WriteError("\nError: No data in " + path + " for read");
        return false;
    }
    // The leading comma leaves the first column free for the Pass or Fail that starts each entry's
    // line, which keeps the columns aligned.
    if (echo.IsOpen())
        WriteResult(echo, ResultFile::First, ("," + line + "\n").str(), "");
    struct EnumName
    {
        CString name;
        int value;
    };
    std::vector<EnumName> enumNames;
    const std::vector<CString> pairs = LeadingItems(line);
    // A last name without a number is dropped.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
        enumNames.push_back({Limited(pairs[i], kMaxNameLength), DecimalInt(pairs[i + 1])});

    if (!ReadLine(input, line))
    {
        WriteError("\nError: No data in " + path + " for read");
        return false;
    }
    if (echo.IsOpen())
        WriteResult(echo, ResultFile::First, ("," + line + "\n").str(), "");
    const std::vector<CString> definitions = LeadingItems(line);
    // The second line pairs column names with types. A name is also the field in which Measure
    // looks for that column's reading, from the fourth column on.
    for (std::size_t i = 0; i + 1 < definitions.size(); i += 2)
    {
        AlfDvtColumn column;
        column.name = Limited(definitions[i], kMaxNameLength);
        const CString& type = definitions[i + 1];
        if (type == "string")
            column.type = AlfDvtColumn::kString;
        else if (type == "enum")
            column.type = AlfDvtColumn::kEnum;
        else
            column.type = AlfDvtColumn::kInt; // "int", and any word the file should not hold
        m_columns.push_back(column);
    }

    while (ReadLine(input, line))
    {
        auto entry = std::make_unique<AlfDvtEntry>();
        entry->text = line;
        // A cell the line has no items for stays an empty text, so a short
        // or blank line fails the check below.
        entry->cells.resize(m_columns.size(), AlfDvtCell{Value(""), 0.0f, kExact});
        const std::vector<CString> items = SplitItems(line);
        // Column n takes item 2n as its value and item 2n + 1 as its tolerance: in
        // "F1,,x,,I1,,100,#5" column 3 expects 100 with the tolerance "#5". Items beyond the
        // defined columns are not checked, but stay in the entry's text.
        for (std::size_t column = 0; column < m_columns.size() && 2 * column < items.size(); ++column)
        {
            const CString value = Limited(items[2 * column], kMaxItemLength);
            const CString tolerance =
                2 * column + 1 < items.size() ? Limited(items[2 * column + 1], kMaxItemLength) : CString();
            AlfDvtCell& cell = entry->cells[column];
            const AlfDvtColumn& definition = m_columns[column];
            if (definition.type == AlfDvtColumn::kString)
            {
                cell.expected = Value(value);
                // Creates a missing field as text, because Reading would create it as Int 0. A
                // field that exists keeps its value.
                if (!FieldList::GetInstance().Find(definition.name))
                    FieldList::GetInstance().SetValue(definition.name, Value(value));
            }
            else
            {
                const auto named = definition.type == AlfDvtColumn::kEnum
                                       ? std::find_if(enumNames.begin(), enumNames.end(),
                                                      [&value](const EnumName& e) { return e.name == value; })
                                       : enumNames.end();
                // A word listed in the first line becomes its number. Other text goes through
                // DecimalInt, so "12" gives 12 and an unlisted word gives 0.
                cell.expected = Value(named != enumNames.end() ? named->value : DecimalInt(value));
            }
            cell.kind = kExact;
            cell.tolerance = 0.0f;
            if (!tolerance.IsEmpty())
            {
                // The first character picks the rule and the rest is the amount. For an expected
                // 100, "#5" allows 95 to 105, "+5" 100 to 105, "-5" 95 to 100 and "%5" 95 to 105.
                // Without a mark, as in "5", the match stays exact.
                switch (tolerance[0])
                {
                case '#':
                    cell.kind = kPlusMinus;
                    break;
                case '+':
                    cell.kind = kPlus;
                    break;
                case '-':
                    cell.kind = kMinus;
                    break;
                case '%':
                    cell.kind = kPercent;
                    break;
                case '*':
                    cell.kind = kAnything;
                    break;
                default:
                    break;
                }
                // This test needs the kinds that carry an amount to stay consecutive in the enum,
                // from kPlusMinus to kPercent. The mark is skipped before the number is read, so
                // "-5" gives 5, not -5.
                if (cell.kind >= kPlusMinus && cell.kind <= kPercent)
                    cell.tolerance = DecimalFloat(tolerance.GetString() + 1);
            }
        }
        // An entry needs its first three columns: SetSignalFormat passes the first on as the
        // format name and the third as the image name, and the log shows all three.
        if (!ValueText(*entry, 0).IsEmpty() && !ValueText(*entry, 1).IsEmpty() &&
            !ValueText(*entry, 2).IsEmpty())
            m_entries.push_back(std::move(entry));
    }
    return !m_entries.empty();
}

bool AlfDvtTest::Setup(int testType, std::uint32_t seed, int iterations, int timeout)
{
    // An empty order marks a new test. When Run calls again between iterations, the arguments are
    // ignored and the counters go on; only the position and the order are made afresh.
    const bool first = m_sequence.empty();
    if (first)
    {
        m_testType = testType;
        m_seed = seed;
        m_iterationsLeft = iterations;
        // One poll for each 500 of the timeout, rounded up: 2000 gives 4, 2001 gives 5, and 0
        // gives 1 because -1 / 500 truncates to 0. The subtraction is done in 64 bits so that the
        // lowest int cannot overflow.
        m_pollCount = static_cast<int>((static_cast<std::int64_t>(timeout) - 1) / 500 + 1);
        m_received.Empty();
        m_failures = 0;
        m_failed = 0;
        m_passed = 0;
        m_state = kIdle;
    }
    m_position = 0;
    // The orders below need at least one entry; type 4 takes the last one without asking.
    if (m_entries.empty())
        return false;
    zyn::WholeRecordFile result;
    if (!OpenResult(result, m_resultPath))
    {
        WriteError("Error: Cannot open " + m_resultPath + " for write, exiting test");
        return false;
    }
    // The test type's line, written when the order is first made.
    std::string heading;

    const std::size_t count = m_entries.size();
    switch (m_testType)
    {
    case 0:
        if (first)
            heading = "Forward Test\n";
        m_sequence.clear();
        for (const auto& entry : m_entries)
            m_sequence.push_back(entry.get());
        break;
    case 1:
        if (first)
            heading = "Backward Test\n";
        m_sequence.clear();
        for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry)
            m_sequence.push_back(entry->get());
        break;
    case 2:
    case 3:
        // Type 2 takes its seed from the clock, type 3 the one it was given. Only the first Setup
        // seeds the generator, so later iterations go on drawing from the same stream instead of
        // repeating the first order.
        if (m_testType == 2)
            m_seed = static_cast<std::uint32_t>(zyn::GetCalendarClock().Now());
        if (first)
        {
            m_random.Seed(m_seed);
            heading = "Random Test; seed = " + ResultDecimal(m_seed) + "\n";
        }
        // The newest entry draws first: r picks the (r+1)-th slot still empty.
        m_sequence.assign(count, nullptr);
        for (std::size_t i = 0; i < count; ++i)
        {
            AlfDvtEntry* entry = m_entries[count - 1 - i].get();
            // count - i slots are still empty, so r is sure to find one. With three entries and
            // draws of 1 and 1, the third entry takes slot 1; the second counts past slot 0, skips
            // the filled slot 1 and takes slot 2; the first is left with slot 0.
            auto r = static_cast<std::size_t>(m_random.Next()) % (count - i);
            for (AlfDvtEntry*& slot : m_sequence)
            {
                if (slot)
                    continue;
                if (r == 0)
                {
                    slot = entry;
                    break;
                }
                --r;
            }
        }
        break;
    case 4:
    {
        // The last entry of the file is the reference and runs between all the others: A, B, C
        // become C, A, C, B, C. A single entry runs once.
        AlfDvtEntry* reference = m_entries.back().get();
        if (first)
            heading = "Test all against " + ValueText(*reference, 0).str() + "\n";
        m_sequence.clear();
        for (std::size_t i = 0; i + 1 < count; ++i)
        {
            m_sequence.push_back(reference);
            m_sequence.push_back(m_entries[i].get());
        }
        m_sequence.push_back(reference);
        break;
    }
    default:
        WriteError("Invalid test type");
        return false;
    }
    // Later iterations have no heading, so they write nothing here and succeed.
    return heading.empty() || WriteResult(result, ResultFile::First, heading, ", exiting test");
}

bool AlfDvtTest::RunStep()
{
    // A call that arrives while an entry is under way finds kRunning and must not start a second
    // Run over the same members.
    if (m_state == kRunning)
        return true;
    m_toldResultWriteFailure = false;
    m_toldSecondWriteFailure = false;
    // The settings are read again at each step, so a change made during a pause counts from the
    // next step on.
    const bool stepMode = static_cast<int>(FieldOr("pc_alfdvt_stepmode", Value(0))) != 0;
    const CString comments = FieldOr("pc_alfdvt_comments", Value(""));
    // A later flag overrides an earlier one: with imagequal1 and imagequal2 both set the result is
    // Unconfirmed, and with none set it is Pass. Run uses it only when it resumes a waiting entry.
    ImageQuality quality = ImageQuality::Pass;
    if (static_cast<int>(FieldOr("pc_alfdvt_imagequal", Value(0))) != 0)
        quality = ImageQuality::Pass;
    if (static_cast<int>(FieldOr("pc_alfdvt_imagequal1", Value(0))) != 0)
        quality = ImageQuality::Fail;
    if (static_cast<int>(FieldOr("pc_alfdvt_imagequal2", Value(0))) != 0)
        quality = ImageQuality::Unconfirmed;
    const bool pauseOnFail = static_cast<int>(FieldOr("pc_alfdvt_pauseonfail", Value(0))) != 0;

    // True means the test is not over; false follows the summary or a missing sequence. Run can
    // return with m_state still at kRunning, so the waiting and idle states have to be set here,
    // or the next step would do nothing.
    switch (Run(stepMode, pauseOnFail, quality, comments))
    {
    case Outcome::Busy:
        return true;
    case Outcome::Waiting:
        m_state = kWaiting;
        return true;
    case Outcome::Stopped:
        m_state = kIdle;
        m_log << "stopped.  Hit run/step to continue...\n" << std::flush;
        return true;
    case Outcome::NoSequence:
    case Outcome::Completed:
        break;
    }
    m_state = kRunning;
    return false;
}

AlfDvtTest::Outcome AlfDvtTest::Run(bool stepMode, bool pauseOnFail, ImageQuality quality,
                                    const CString& comments)
{
    if (m_state == kRunning)
        return Outcome::Busy;
    if (m_sequence.empty())
    {
        WriteError("\nNo valid test sequence loaded.");
        return Outcome::NoSequence;
    }
    zyn::WholeRecordFile result;
    if (!OpenResult(result, m_resultPath))
    {
        WriteError("\nError: Cannot open " + m_resultPath + " for write, pausing test");
        return Outcome::Stopped;
    }

    // A result line that cannot be written stops the test before anything
    // counts it or moves on: the next step tests that entry (or writes that
    // line) again, so the file never misses a line in its middle.
    while (m_iterationsLeft != 0)
    {
        // The position is a member and moves on only after an entry is recorded, so a return from
        // inside the loop leaves it at the entry the next step has to take up.
        for (; m_position < m_sequence.size(); ++m_position)
        {
            AlfDvtEntry& entry = *m_sequence[m_position];
            // Only the first entry of a call can find kWaiting here. After it m_state is kRunning,
            // so the entries that follow get the full test.
            const int previousState = m_state;
            m_state = kRunning;
            if (previousState == kWaiting)
            {
                static const char* const kQualityText[] = {",ImageQual=Pass", ",ImageQual=Fail",
                                                           ",ImageQual=Unconfirmed"};
                // The entry still has m_received and m_failures from the step that paused, so it
                // is recorded now without being measured again.
                m_received += CString(kQualityText[static_cast<int>(quality)]) + "," + comments;
            }
            else
            {
                if (m_runner.IsCancelRequested())
                    return Outcome::Stopped;
                m_received.Empty();
                m_failures = 0;
                m_log << "Testing " << ValueText(entry, 0) << " (" << ValueText(entry, 1) << ") with "
                      << ValueText(entry, 2) << "... " << std::flush;
                // The outputs stay off while the format changes and come on after the wait, so the
                // polling below looks for a lock on the new signal.
                EnableOutputs(false);
                const int found = SetSignalFormat(entry);
                // A cancel can cut SetSignalFormat's draining short, so its result is not used
                // after one.
                if (m_runner.IsCancelRequested())
                    return Outcome::Stopped;
                if (found == 0)
                {
                    m_runner.Wait(1500);
                    EnableOutputs(true);
                    for (int poll = 0; poll < m_pollCount; ++poll)
                    {
                        if (m_runner.IsCancelRequested())
                            return Outcome::Stopped;
                        if (IsLocked())
                            break;
                        m_runner.Wait(500);
                    }
                    // Runs whether or not a poll saw a lock: Measure reads the status once more
                    // and counts a missing lock as a failure itself.
                    Measure(entry);
                }
                else
                {
                    m_received +=
                        found == 1 ? ",Format " + ValueText(entry, 0) : ",Image " + ValueText(entry, 2);
                    m_log << (found == 1 ? "format not found." : "image not found.");
                    m_received += " not found in signal generator";
                    m_failures = -1; // counted with the result lines below
                }

                if (m_failures == 0)
                    m_log << "passed.";
                else if (m_failures > 0)
                    m_log << "failed.";
                const bool pauseForFailure = pauseOnFail && m_failures > 0;
                // An entry that was not found, marked by -1, has no picture to confirm and never
                // pauses. Returning here leaves m_position alone, and the kWaiting set by RunStep
                // brings the next call back to this entry.
                if ((stepMode && m_failures != -1) || pauseForFailure)
                {
                    m_log << " Waiting for visual confirmation...\n";
                    if (pauseForFailure)
                        m_log << "Expected:" << entry.text << "\n"
                              << "Received:" << m_received << "\n";
                    m_log << std::flush;
                    return Outcome::Waiting;
                }
                m_log << "\n" << std::flush;
            }

            std::string line;
            std::string lines; // the second file's
            if (m_failures == 0)
            {
                line = "Pass," + entry.text.str() + "\n";
                lines = line;
            }
            else
            {
                // Two failures give "Fail 2," before the entry's text, and an entry not found
                // gives "Fail -1,". The first file has the received values on the same line; the
                // second puts them on a line of their own, below the expected ones.
                const std::string head = "Fail " + ResultDecimal(m_failures) + "," + entry.text.str();
                line = head + m_received.str() + "\n";
                lines = head + "\n" + m_received.str() + "\n";
            }
            if (!WriteResult(result, ResultFile::First, line, ", pausing test"))
                return Outcome::Stopped;
            // Trouble with this file never stops the test; only the first file decides whether an
            // entry counts.
            zyn::WholeRecordFile second;
            if (!OpenResult(second, m_secondResultPath))
                WriteError("\nError: Cannot open " + m_secondResultPath + " for write, continuing anyway");
            else
                WriteResult(second, ResultFile::Second, lines, ", continuing anyway");
            if (m_failures == 0)
                ++m_passed;
            else if (m_failures == -1)
                ++m_notFound;
            else
                ++m_failed;
        }

        // m_position is past the last entry here, so after a failed write the next step skips the
        // entries and tries only this line again.
        if (!WriteResult(result, ResultFile::First, std::string(kIterationLine) + "\n", ", pausing test"))
            return Outcome::Stopped;
        // A negative count is never lowered, so the test repeats until it is stopped. A count of 0
        // from the start skips the loop and writes just the summary.
        if (m_iterationsLeft > 0)
            --m_iterationsLeft;
        if (m_iterationsLeft == 0)
            break;
        // Setup opens the same file itself, so it is closed here and opened again afterwards.
        result.Close();
        Setup(m_testType, m_seed, m_iterationsLeft, 0);
        if (!OpenResult(result, m_resultPath))
        {
            WriteError("\nError: Cannot open " + m_resultPath + " for write, pausing test");
            return Outcome::Stopped;
        }
    }

    // The iterations are used up by now, so if this write fails the next step comes straight back
    // to the summary.
    const std::string summary = "Pass = " + ResultDecimal(m_passed) + "  Fail = " + ResultDecimal(m_failed) +
                                "  Not found = " + ResultDecimal(m_notFound) + "\n";
    if (!WriteResult(result, ResultFile::First, summary, ", pausing test"))
        return Outcome::Stopped;
    // Entries not found are left out of the total: 3 passed, 1 failed and 2 not found read as 3
    // out of 4.
    m_log << "\nTest completed: " << m_passed << " out of " << (m_passed + m_failed) << " formats passed. "
          << m_notFound << " formats/images not found or tested.\n"
          << std::flush;
    return Outcome::Completed;
}

int AlfDvtTest::SetSignalFormat(const AlfDvtEntry& entry)
{
    // Commands take their data from fields when they are encoded, so both names must be in place
    // before the check is written.
    SetField("pc_alfdvt_formatname", Value(ValueText(entry, 0)));
    SetField("pc_alfdvt_imagename", Value(ValueText(entry, 2)));

    // Read whatever the generator still has to say. A generator that keeps
    // answering, or a cancel, ends the draining.
    FieldOr("pc_alfdvt_generator_response1", Value(""));
    FieldOr("pc_alfdvt_generator_response2", Value(""));
    for (int read = 0; read < kMaxDrainReads && !m_runner.IsCancelRequested(); ++read)
    {
        // Emptied before each read, so that text found afterwards is new and an empty field means
        // nothing more was waiting.
        SetField("pc_alfdvt_generator_response1", Value(""));
        m_runner.ReadCommands("AlfDvtReadResponse");
        if (Text(FieldOr("pc_alfdvt_generator_response1", Value(""))).IsEmpty())
            break;
    }

    m_runner.CommitEdits();
    m_runner.WriteCommands("AlfDvtCheckFormatExists");
    m_runner.Wait(50);
    m_runner.ReadCommands("AlfDvtReadResponse");

    // "format;image", each non-zero when the generator has it.
    const CString answer = FieldOr("pc_alfdvt_generator_response2", Value("0;0"));
    // "1;0" means the format exists but the image does not, so the result is 2. Without a
    // semicolon the whole answer is the format and the image reads as 0; an empty answer gives 1.
    const int separator = answer.Find(';');
    const CString format = separator < 0 ? answer : answer.Left(separator);
    const CString image = separator < 0 ? CString() : answer.Mid(separator + 1);
    if (DecimalInt(Limited(format, 12)) == 0)
        return 1;
    if (DecimalInt(Limited(image, 12)) == 0)
        return 2;

    // Reached only when the generator has both the format and the image; 0 then tells Run to go on
    // to the measurement.
    m_runner.WriteCommands("AlfDvtSetSignalFormat");
    if (m_generatorKind == 2)
    {
        // The test itself leaves Int 2 here for the digital input: that
        // still means digital at the next entry.
        const Value input = FieldOr("pc_alfdvt_srop", Value(""));
        const bool digital =
            Text(input) == "digital" || (input.IsType(Value::Type::Int) && static_cast<int>(input) == 2);
        // Whatever is not recognised as digital becomes 4, and Int 4 is again not digital at the
        // next entry, so the choice holds for the whole test.
        SetField("pc_alfdvt_srop", Value(digital ? 2 : 4));
        m_runner.WriteCommands("AlfDvtSwitchAnalogDigitalSROP");
    }
    return 0;
}

void AlfDvtTest::EnableOutputs(bool on)
{
    SetField("pc_alfdvt_outputsenable", Value(on ? 1 : 0));
    m_runner.WriteCommands("AlfDvtEnableOutputs");
}

bool AlfDvtTest::IsLocked()
{
    m_runner.CommitEdits();
    m_runner.ReadCommands("AlfDvtReadStatus");
    // Only status 2 counts as locked; a missing field reads as 0 and so means no lock.
    return static_cast<int>(Reading("pc_alfdvt_alg_status")) == 2;
}

void AlfDvtTest::Measure(AlfDvtEntry& entry)
{
    // Six commas stand for the value and tolerance items of the first three columns. In the second
    // file this puts the first reading under the expected value of column 3, with the Fail item
    // above the empty start of the line.
    m_received += ",,,,,,";
    m_runner.ReadCommands("AlfDvtReadStatus");

    // A frequency of 6000 (60 Hz) and 30 vsyncs add 30 / 60.0 = 0.5 seconds to the entry's text.
    // If the frequency stays 0, no time is added.
    int verticalFrequency = 0; // in 0.01 Hz
    int vsyncs = 0;
    // Columns 0 to 2 identify the entry and are not measured. Failures add up in m_failures, which
    // Run sets to 0 before the entry starts.
    for (std::size_t column = 3; column < m_columns.size() && column < entry.cells.size(); ++column)
    {
        const AlfDvtColumn& definition = m_columns[column];
        const AlfDvtCell& cell = entry.cells[column];
        if (definition.type == AlfDvtColumn::kString)
        {
            const CString measured = Text(Reading(definition.name));
            m_received += "," + measured;
            // Compared as text, whatever type the field holds. Of the tolerance kinds only
            // kAnything matters for strings: the reading is still recorded but cannot fail.
            if (measured != Text(cell.expected) && cell.kind != kAnything)
            {
                m_received += "~";
                ++m_failures;
            }
            m_received += ",";
            continue;
        }

        const int measured = Reading(definition.name);
        // Held as double so that adding a tolerance cannot overflow an int and a fraction such as
        // "#0.5" is not lost.
        const double expected = static_cast<int>(cell.expected);
        const double tolerance = cell.tolerance;
        double low = expected;
        double high = expected;
        switch (cell.kind)
        {
        case kPlusMinus:
            low = expected - tolerance;
            high = expected + tolerance;
            break;
        case kPlus:
            high = expected + tolerance;
            break;
        case kMinus:
            low = expected - tolerance;
            break;
        // An expected -100 with "%5" gives the products -95 and -105, which min and max turn into
        // the range -105 to -95.
        case kPercent:
            // In order, so a negative expected value has a range too.
            low = std::min(expected * (1.0 - tolerance / 100.0), expected * (1.0 + tolerance / 100.0));
            high = std::max(expected * (1.0 - tolerance / 100.0), expected * (1.0 + tolerance / 100.0));
            break;
        default:
            break;
        }
        m_received += CString::Formatted(",%i", measured);
        // Both ends of the range pass. The "~" directly after a reading marks it as the one that
        // failed.
        if ((measured < low || measured > high) && cell.kind != kAnything)
        {
            m_received += "~";
            ++m_failures;
        }
        m_received += ",";

        // These columns are known by name because they feed extra figures. What goes into
        // entry.text also shows on a Pass line, which leaves m_received out.
        if (definition.name == "pc_alfdvt_vert_freq")
            verticalFrequency = measured;
        else if (definition.name == "pc_alfdvt_vsyncs_until_res")
        {
            entry.text += CString::Formatted(",vsyncs=,%i", measured);
            vsyncs = measured;
        }
        else if (definition.name == "pc_alfdvt_phase_setting")
            entry.text += CString::Formatted(",phase=,%i", measured);
    }
    // The lock time in seconds; in floating point, as whole hertz would
    // give 0 or a division by zero below 100.
    if (verticalFrequency > 0)
        entry.text += ",seconds=," + CString(zyn::FormatFixed(vsyncs / (verticalFrequency / 100.0)));

    // 2 is the lock that IsLocked looks for and adds nothing. The states below each add one
    // failure to those of the columns, so an entry whose readings all match still fails in them.
    switch (static_cast<int>(Reading("pc_alfdvt_alg_status")))
    {
    case 0:
        m_received += ",Failed to autolock: state=stopped";
        ++m_failures;
        break;
    case 1:
        m_received += ",Failed to autolock before timeout: state=processing";
        ++m_failures;
        break;
    case 3:
        m_received += ",Failed to autolock: state=ManualDefault";
        ++m_failures;
        break;
    case 4:
        m_received += ",Failed to autolock: state=ManualSelected";
        ++m_failures;
        break;
    default:
        break;
    }
}
