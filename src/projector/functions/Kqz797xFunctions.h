#pragma once

#include "platform/CString.h"

#include <cstddef>

class QVProject;

// The helpers for the KQZ797x processor family: the power-management chip
// choices of the project and the temperature that belongs to a PWM value.
namespace Kqz797xFunctions
{
// The comma-separated chip names and their values from the project class;
// the defaults without a project or project folder.
CString GetWuxType(const QVProject* project);
CString GetWuxValues(const QVProject* project);

// The temperature table: 4096 entries of 12 bits, packed high bits first, two
// entries in three bytes, each sign and magnitude.
inline constexpr std::size_t kTemperatureTableSize = 6144;

// The temperature of PWM value `pwm` from the table file the "Tellarq" tool
// names for the project. The table last read stays cached by its path.
// Throws "KQZ797xTempFromPWM: ..." texts.
int TempFromPwm(QVProject* project, int pwm);
} // namespace Kqz797xFunctions
