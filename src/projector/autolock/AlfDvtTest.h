#pragma once

#include "platform/CString.h"
#include "platform/WholeRecordFile.h"
#include "values/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class INamedCommandRunner;
class tostream;

// One measured or named value of the autolock test's input file.
struct AlfDvtColumn
{
    enum Type
    {
        kInt = 0,
        kString = 1,
        kEnum = 2,
    };
    CString name; // the field that holds the measured value
    int type = kInt;
};

// Tolerance kinds: how far a measured value may lie from the expected one.
enum AlfDvtTolerance
{
    kExact = 0,     // any other text, or nothing
    kPlusMinus = 1, // "#t": expected - t .. expected + t
    kPlus = 2,      // "+t": expected .. expected + t
    kMinus = 3,     // "-t": expected - t .. expected
    kPercent = 4,   // "%t": expected * (1 -+ t/100)
    kAnything = 5,  // "*": not checked
};

struct AlfDvtCell
{
    Value expected; // Int for int and enum columns, String for string columns
    float tolerance = 0.0f;
    int kind = kExact;
};

struct AlfDvtEntry
{
    std::vector<AlfDvtCell> cells; // one per column
    CString text;                  // the input line, with the measurements' annotations appended
};

// The runtime library's rand() the test orders were always drawn with, so a
// seed gives the same order as it always did.
class AlfDvtRandom
{
public:
    void Seed(std::uint32_t seed) { m_state = seed; }
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

private:
    std::uint32_t m_state = 1;
};

// The autolock test: walks through the entries of an input file, has the
// signal generator put out each entry's format and image, waits for the
// projector's autolock, reads back what it measured and compares it with the
// entry within its tolerances. It talks to the generator and the projector
// only through named ".projector" commands and "pc_alfdvt_" fields, reports
// on the "AlfDvt Status" channel and writes two timestamped result files.
//
// A caller (the "alfdvt" button) makes one, calls Init once (deleting it when
// that fails), then RunStep at each click until RunStep answers false, when
// it deletes it. The projector-control cancel flag stops a running step; the
// next RunStep goes on with the entry that was interrupted.
class AlfDvtTest
{
public:
    static constexpr const char* kVersion = "1.1";
    static constexpr const char* kLogChannel = "AlfDvt Status";
    // Draining the generator's answers gives up after this many reads: a
    // generator that never stops answering must not hang the test.
    static constexpr int kMaxDrainReads = 100;

    enum State
    {
        kIdle = 0,    // never run, or stopped
        kRunning = 1, // a step is running (a second RunStep does nothing)
        kWaiting = 2, // waiting for the visual confirmation of an entry
    };

    // Neither is owned; both must outlive the test.
    AlfDvtTest(INamedCommandRunner& runner, tostream& log);
    ~AlfDvtTest();
    AlfDvtTest(const AlfDvtTest&) = delete;
    AlfDvtTest& operator=(const AlfDvtTest&) = delete;

    // The one test object, or null.
    static AlfDvtTest* GetInstance();

    // Reads the settings, creates the result files, loads the input file and
    // sets up the order; false when any of these fails.
    bool Init();
    // Runs from the current position until the test ends, pauses for a
    // confirmation or is stopped. False when the test is over.
    bool RunStep();
    // Forgets entries, order, counts and position.
    void Clear();

    int GetState() const { return m_state; }
    const CString& GetResultPath() const { return m_resultPath; }
    const CString& GetSecondResultPath() const { return m_secondResultPath; }

private:
    enum class Outcome
    {
        Busy,
        NoSequence,
        Completed,
        Waiting,
        Stopped,
    };
    enum class ImageQuality
    {
        Pass,
        Fail,
        Unconfirmed,
    };

    bool CreateResultFiles(const CString& inputPath);
    bool LoadInputFile(const CString& path);
    bool Setup(int testType, std::uint32_t seed, int iterations, int timeout);
    Outcome Run(bool stepMode, bool pauseOnFail, ImageQuality quality, const CString& comments);
    // 0 when the generator has the entry's format and image, 1 without the
    // format, 2 without the image.
    int SetSignalFormat(const AlfDvtEntry& entry);
    void EnableOutputs(bool on);
    bool IsLocked();
    void Measure(AlfDvtEntry& entry);

    void WriteError(const CString& text);
    enum class ResultFile
    {
        First,
        Second,
    };
    // One whole line (or an entry's pair of lines) into a result file; false
    // when it could not be written, told in error style with `consequence`
    // (what the test does about it) once a step for each file.
    bool WriteResult(zyn::WholeRecordFile& file, ResultFile which, const std::string& record,
                     const char* consequence);
    // Empty for a value the entry does not have.
    static CString ValueText(const AlfDvtEntry& entry, std::size_t index);

    INamedCommandRunner& m_runner;
    tostream& m_log;

    int m_state = kIdle;
    std::vector<std::unique_ptr<AlfDvtEntry>> m_entries; // in file order
    std::vector<AlfDvtColumn> m_columns;
    std::vector<AlfDvtEntry*> m_sequence; // the order of one iteration
    std::size_t m_position = 0;
    int m_iterationsLeft = 0; // negative: no limit
    std::uint32_t m_seed = 0;
    AlfDvtRandom m_random;
    CString m_resultPath;
    CString m_secondResultPath;
    CString m_received;
    int m_pollCount = 5;
    int m_generatorKind = 0;
    int m_failures = 0; // of the current entry; -1: not found in the generator
    int m_failed = 0;
    int m_passed = 0;
    int m_notFound = 0;
    int m_testType = 0;
    std::int64_t m_startTime = 0;
    bool m_toldResultWriteFailure = false;
    bool m_toldSecondWriteFailure = false;
};
