#pragma once

#include "layout/parser/LayoutTag.h"

class FieldProducer;

// A step of a command that sets a field to the value of an expression. The
// field exists from the moment the file names it.
class TagSetVar : public LayoutTag
{
public:
    explicit TagSetVar(const CString& name) : LayoutTag(name) {}

    // Stores the value expression into the field var when the condition
    // holds. Expression errors pass on as the expression language throws them.
    void Execute(FieldProducer* producer);

    const CString& GetVar() const { return m_var; }
    const CString& GetValueExpression() const { return m_value; }
    const CString& GetCondition() const { return m_if; }
    bool IsRunAfter() const { return m_runAfter; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    CString m_var;
    CString m_value;
    CString m_if;
    bool m_runAfter = false;
};
