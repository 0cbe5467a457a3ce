#pragma once

#include "projector/commands/TagLogFormatting.h"

// A log step: when its condition holds, writes its formatted text to the
// channel named by tab (the projector-control channel when empty), after
// clearing it when asked, and brings the channel to the front.
class TagLog : public TagLogFormatting
{
public:
    explicit TagLog(const CString& name) : TagLogFormatting(name) {}

    // The stream handed in is not used: the element writes to its own
    // channel.
    void Write(tostream& stream) override;

    const CString& GetTab() const { return m_tab; }
    const CString& GetCondition() const { return m_if; }
    bool GetClear() const { return m_clear; }
    bool IsRunAfter() const { return m_runAfter; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    CString m_tab;
    CString m_if;
    bool m_clear = false;
    bool m_runAfter = false;
};
