#include "links/usb/UsbLastError.h"

#include <QLoggingCategory>

#include <cstring>
#include <mutex>

namespace zyn::usb
{
namespace
{
Q_LOGGING_CATEGORY(lcUsb, "zyn.usb", QtWarningMsg)

constexpr std::size_t kMaxText = 1023;
constexpr std::size_t kMaxDebugLine = 256;

struct LastError
{
    std::mutex mutex;
    std::string text;
    int status = 0;
};

LastError& State()
{
    static LastError state;
    return state;
}
} // namespace

void SetLastError(const std::string& text, int status)
{
    LastError& state = State();
    std::lock_guard lock(state.mutex);
    state.text = text.substr(0, kMaxText);
    state.status = status;
}

void SetLastSystemError(int errorNumber)
{
    char buffer[256] = {};
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    SetLastError(text != nullptr ? text : "", errorNumber);
}

void ClearLastError()
{
    SetLastError("", 0);
}

std::string LastErrorText()
{
    LastError& state = State();
    std::lock_guard lock(state.mutex);
    return state.text;
}

int LastStatus()
{
    LastError& state = State();
    std::lock_guard lock(state.mutex);
    return state.status;
}

std::string CutDebugLine(const std::string& line)
{
    if (line.size() <= kMaxDebugLine)
        return line;
    std::string cut = line.substr(0, kMaxDebugLine - 1);
    cut += '\n';
    cut += "   (above message truncated to 256 bytes)\n";
    return cut;
}

void DebugTrace(const std::string& line)
{
    if (lcUsb().isDebugEnabled())
        qCDebug(lcUsb).noquote() << QString::fromStdString(CutDebugLine(line));
}
} // namespace zyn::usb
