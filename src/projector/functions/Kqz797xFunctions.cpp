#include "projector/functions/Kqz797xFunctions.h"

#include "app/tools/QVTool.h"
#include "project/QVProject.h"
#include "projector/functions/TellarqInterface.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace Kqz797xFunctions
{
namespace
{
constexpr const char* kTempPrefix = "KQZ797xTempFromPWM: ";

// The table of the last good read, by its full path.
struct TemperatureCache
{
    CString path;
    std::string bytes;
};

TemperatureCache& Cache()
{
    static TemperatureCache cache;
    return cache;
}

CString ProjectclassText(const QVProject* project, const char* key, const char* defaultText)
{
    if (!project || project->GetDirectory().IsEmpty())
        return defaultText;
    // The project class may name a marker file ("...wux_special_file") whose
    // presence would offer the special lists; the suite has always offered the
    // normal lists whatever the marker says, and still does.
    CString text;
    project->GetProjectclassString(text, key, defaultText);
    return text;
}

[[noreturn]] void Fail(const char* text)
{
    throw CString(kTempPrefix) + text;
}
} // namespace

CString GetWuxType(const QVProject* project)
{
    return ProjectclassText(project, "projectclass.tellarq.kqz797x.wux_choices",
                            "WUX3555,WUX3551,WUX7555,WUX7551");
}

CString GetWuxValues(const QVProject* project)
{
    return ProjectclassText(project, "projectclass.tellarq.kqz797x.wux_choice_values", "1,2,3,4");
}

int TempFromPwm(QVProject* project, int pwm)
{
    if (!project)
        Fail("no project open");
    QVTool* tool = project->FindActiveTool(ITellarqInterface2::kToolName);
    if (!tool)
        Fail("can't find Tellarq tool");
    auto* tellarq =
        static_cast<ITellarqInterface2*>(tool->GetToolInterface(ITellarqInterface2::kInterfaceName));
    if (!tellarq)
        Fail("can't find TellarqToolInterface2");
    const std::unique_ptr<ITable> table(tellarq->GetTable("temp", 0));
    if (!table)
        Fail("can't find temperature LUT");
    const CString path = project->GetDirectory() + table->GetFileName();

    TemperatureCache& cache = Cache();
    if (cache.path != path || cache.bytes.size() != kTemperatureTableSize)
    {
        cache = {};
        std::ifstream file(path.GetString(), std::ios::in | std::ios::binary);
        std::string bytes;
        if (file.is_open())
        {
            // One byte more than a table holds is enough to tell a longer file.
            bytes.resize(kTemperatureTableSize + 1);
            file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(file.gcount()));
        }
        if (bytes.size() != kTemperatureTableSize)
            Fail("can't read temperature LUT file");
        cache = {path, std::move(bytes)};
    }

    // In 64 bits: a 32-bit product wraps for large values and would land
    // back inside the table.
    const std::int64_t position = static_cast<std::int64_t>(pwm) * 12 / 8;
    if (position < 0 || position >= static_cast<std::int64_t>(kTemperatureTableSize) - 1)
        Fail("PWM value out-of-range");
    const auto* table12 = reinterpret_cast<const unsigned char*>(cache.bytes.data());
    const auto p = static_cast<std::size_t>(position);
    const int entry =
        (pwm % 2 == 0) ? table12[p] * 16 + (table12[p + 1] >> 4) : (table12[p] & 0x0F) * 256 + table12[p + 1];
    return (entry & 0x800) ? -(entry & 0x7FF) : entry;
}
} // namespace Kqz797xFunctions
