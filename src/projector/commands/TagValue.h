#pragma once

#include "projector/commands/TagLogFormatting.h"

// Inside log text: the value of the expression it holds, in a panel value
// format ("integer" unless format says otherwise).
class TagValue : public TagLogFormatting
{
public:
    explicit TagValue(const CString& name) : TagLogFormatting(name) {}

    // Throws "Bad <value> expression: " + text + "\n" + the expression's
    // error.
    void Write(tostream& stream) override;

    int GetFormat() const { return m_format; }

protected:
    void ApplyAttribute(const CString& name, const CString& value) override;

private:
    int m_format = 0; // integer
};
