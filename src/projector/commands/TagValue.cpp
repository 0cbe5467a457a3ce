#include "projector/commands/TagValue.h"

#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/ValueFormat.h"
#include "log/streams/tostream.h"
#include "projector/commands/CommandExpressions.h"

void TagValue::ApplyAttribute(const CString& name, const CString& value)
{
    if (name.CompareNoCase("format") == 0)
        m_format = LayoutSyntax::ParseValueFormat(value);
    else
        throw CString("Unrecognized <value> attribute: ") + name;
}

void TagValue::Write(tostream& stream)
{
    if (IsNullStream(stream))
        return;
    const CString expression = GetText();
    const Value value = CommandExpressions::Evaluate(expression, "Bad <value> expression: ");
    CString text = ValueFormat::FormatValue(m_format, value, Value(1));
    text.Remove('\r');
    stream << text;
}
