#pragma once

#include "layout/parser/LayoutTag.h"

class FieldProducer;

// A step of a command that repeats its own steps: counting a field from
// `from` to `to` by `step`, or while a condition holds (which wins when both
// are given).
class TagLoop : public LayoutTag
{
public:
    explicit TagLoop(const CString& name) : LayoutTag(name) {}

    // Runs the loop's own steps (those not marked run="after") while the
    // condition holds, or for var = from, from + step, ... up to to; the
    // cancel flag ends it between turns, and each turn lets waiting events
    // through so Cancel can be pressed.
    void Execute(FieldProducer* producer);

    const CString& GetVar() const { return m_var; }
    const CString& GetFrom() const { return m_from; }
    const CString& GetTo() const { return m_to; }
    const CString& GetStep() const { return m_step; }
    const CString& GetWhile() const { return m_while; }
    bool IsRunAfter() const { return m_runAfter; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    CString m_var;
    CString m_from;
    CString m_to;
    CString m_step;
    CString m_while;
    bool m_runAfter = false;
};
