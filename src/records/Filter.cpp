#include "records/Filter.h"

#include "records/Schema.h"
#include "values/Expression.h"
#include "values/ExpressionLookup.h"

namespace XmlDB
{
bool Filter::IsValid(const Schema&) const
{
    for (const std::string& test : Tests())
        if (!IsFilterCriteriaExpressionValid(test))
            return false;
    return true;
}

int Filter::GetFirstFailedFilterTest(ExpressionLookup& lookup) const
{
    const std::vector<std::string>& tests = Tests();
    for (std::size_t i = 0; i < tests.size(); ++i)
    {
        try
        {
            Expression e(tests[i]);
            if (static_cast<bool>(e.Evaluate(&lookup)))
                continue;
        }
        catch (...)
        {
        }
        return static_cast<int>(i);
    }
    return -1;
}

bool Filter::IsCriterionSatisfied(const std::string& test, const Schema& schema, const Record&) const
{
    // Evaluated against the schema's own table, which holds no record.
    const ExpressionLookup* lookup = schema.GetLookup();
    if (!lookup)
        return false;
    try
    {
        ExpressionLookup copy(*lookup);
        Expression e(test);
        return static_cast<bool>(e.Evaluate(&copy));
    }
    catch (...)
    {
        return false;
    }
}
} // namespace XmlDB
