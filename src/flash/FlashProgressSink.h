#pragma once

#include "platform/CString.h"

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
};
