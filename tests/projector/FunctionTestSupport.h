/*
 * Runs built-in functions by name against the field symbol table and compares what they return or
 * throw as text. Calls go through one lookup built on the function library, while the field list
 * is process-wide and is dropped around a test so that fields don't carry over. The other helpers
 * pin what such functions read from outside: the calendar, the time zone and the bytes of files.
 * The two pinning objects act for their own lifetime, so a test keeps them alive across its calls.
 */
#pragma once

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldLookup.h"
#include "projector/functions/CalendarClock.h"
#include "projector/functions/FieldFunctions.h"
#include "values/Value.h"
#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <time.h>

namespace zyn::test
{
// Calls the built-in functions through the field symbol table, with an empty
// field list before and after each test.
class FunctionTest : public testing::Test
{
protected:
    FunctionTest() { FieldList::DeleteInstance(); }
    ~FunctionTest() override { FieldList::DeleteInstance(); }

    Value Call(const char* name, const std::vector<Value>& arguments = {})
    {
        return lookup.FunctionCall(name, arguments);
    }

    // The text the call throws, or "(no error)".
    std::string ErrorOf(const char* name, const std::vector<Value>& arguments = {})
    {
        // Only a CString is caught; an exception of another type leaves this method and reaches
        // the test.
        try
        {
            Call(name, arguments);
        }
        catch (const CString& error)
        {
            return error.str();
        }
        return "(no error)";
    }

    struct CallCase
    {
        const char* name;
        std::vector<Value> arguments;
        Value result;
    };

    // Each call's result, kind and bits included.
    void ExpectResults(const std::vector<CallCase>& cases)
    {
        for (const CallCase& c : cases)
        {
            std::string shown = std::string(c.name) + "(";
            for (std::size_t i = 0; i < c.arguments.size(); ++i)
                shown += (i ? ", " : "") + Describe(c.arguments[i]);
            shown += ")";
            // A throw is recorded as a failure of this case alone, and the loop goes on with the
            // next one.
            try
            {
                EXPECT_EQ(Describe(Call(c.name, c.arguments)), Describe(c.result)) << shown;
            }
            catch (const CString& error)
            {
                ADD_FAILURE() << shown << " threw " << error.str();
            }
        }
    }

    FieldLookup lookup{&FieldFunctions::Library()};
};

// A calendar that stands still at the time the test sets.
class FixedCalendarClock final : public CalendarClock
{
public:
    explicit FixedCalendarClock(std::int64_t now) : now(now) {}
    std::int64_t Now() override { return now; }

    std::int64_t now;

private:
    // Declared after now, so the time is set before the override gets this object, and the
    // override goes first at destruction.
    CalendarClockOverride m_override{*this};
};

// Local time follows `zone` (a POSIX TZ text) for the lifetime of the object.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The text is copied because setenv may invalidate getenv's pointer. The flag tells a TZ
        // that was unset from one that was empty.
        if (const char* previous = getenv("TZ"))
            m_previous = previous, m_hadPrevious = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadPrevious)
            setenv("TZ", m_previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};

inline std::string WriteText(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return path.string();
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace zyn::test
