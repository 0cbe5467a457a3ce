#include "app/shell/LockKeys.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
bool LightOn(const std::filesystem::path& led)
{
    std::ifstream in(led / "brightness");
    int brightness = 0;
    return in >> brightness && brightness > 0;
}
} // namespace

LockKeyState ReadLockKeys()
{
    LockKeyState state;
    std::error_code error;
    std::filesystem::directory_iterator it("/sys/class/leds", error);
    if (error)
        return state;
    for (const std::filesystem::directory_entry& entry : it)
    {
        const std::string name = entry.path().filename().string();
        auto endsWith = [&name](const char* suffix)
        {
            const std::string s(suffix);
            return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
        };
        if (endsWith("::capslock"))
            state.caps = state.caps || LightOn(entry.path());
        else if (endsWith("::numlock"))
            state.num = state.num || LightOn(entry.path());
        else if (endsWith("::scrolllock"))
            state.scroll = state.scroll || LightOn(entry.path());
    }
    return state;
}
