#pragma once

#include "platform/CString.h"

#include <cstddef>
#include <cstdint>

// What the programming sequence shows while it runs: the view in the tool, a
// recorder in tests. Texts are set per step or per block; the sink decides
// when to repaint.
class FlashProgressSink
{
public:
    enum class LogStyle
    {
        Normal,
        Warning,
    };

    virtual ~FlashProgressSink() = default;
    virtual void SetStatus(const CString& text) = 0;
    virtual void SetSecondStatus(const CString& text) = 0;
    virtual void SetProgressRange(int low, int high) = 0;
    virtual void SetProgressPos(int pos) = 0;
    virtual void EnableControls(bool enable) = 0;
    // Dispatches pending window messages so the window stays alive during
    // long waits and the data loop.
    virtual void Pump() = 0;
    // One line of the tool's log.
    virtual void Log(const CString& line, LogStyle style = LogStyle::Normal) = 0;
    virtual void SetInterfaceText(const CString&) {}
    virtual void SetIdTexts(const CString& /*manufacturer*/, const CString& /*device*/) {}
    virtual void SetExpectedChecksum(const CString&) {}
    virtual void SetReturnedChecksum(const CString&) {}
    // The download region as computed (Image Data Start and Size).
    virtual void SetRegion(std::uint32_t /*start*/, std::uint32_t /*length*/) {}
    // The user let an alignment question move the range (end inclusive):
    // the view shows it, keeps it in the defaults and marks the tool modified.
    virtual void RangeMoved(std::uint32_t /*start*/, std::uint32_t /*end*/) {}
    // After a boot-loader size that is not on a sector boundary.
    virtual void FocusBootLoaderSize() {}
    // A changed sector: the new bytes against the cached ones (`count` each).
    virtual void LogSectorDiff(const std::uint8_t* /*data*/, std::size_t /*count*/, const std::uint8_t* /*cached*/) {}
    // Around the download itself, after the user agreed to it.
    virtual void DownloadStarting() {}
    virtual void DownloadFinished() {}
};
