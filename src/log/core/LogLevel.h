#pragma once

// Log levels: 0 "None", 1 "Informational", 2 "Normal", 3 "Verbose",
// 4 "Very Verbose", 5 "Debug".
enum LogLevel : int
{
    LogLevelNone = 0,
    LogLevelInformational = 1,
    LogLevelNormal = 2,
    LogLevelVerbose = 3,
    LogLevelVeryVerbose = 4,
    LogLevelDebug = 5,
};

// The level's name; "Invalid Log Level Value" outside 0..5.
const char* LogLevelName(int level);
