/*
 * Checks a filter's tests and finds the first one that a record fails. Many records can share one
 * PrepareTests result: the expressions are made once, and GetFirstFailedTest then runs them with a
 * lookup set to each record.
 */
#include "records/Filter.h"

#include "records/Schema.h"
#include "values/Expression.h"
#include "values/ExpressionLookup.h"

namespace XmlDB
{
// Loading a database file drops a filter for which this is false, so one malformed test costs the
// whole filter. A filter without tests passes.
bool Filter::IsValid(const Schema&) const
{
    for (const std::string& test : Tests())
        if (!IsFilterCriteriaExpressionValid(test))
            return false;
    return true;
}

int Filter::GetFirstFailedFilterTest(ExpressionLookup& lookup) const
{
    PreparedTests tests = PrepareTests();
    return GetFirstFailedTest(tests, lookup);
}

Filter::PreparedTests Filter::PrepareTests() const
{
    PreparedTests prepared;
    for (const std::string& test : Tests())
        prepared.push_back(std::make_unique<Expression>(test));
    return prepared;
}

int Filter::GetFirstFailedTest(PreparedTests& tests, ExpressionLookup& lookup)
{
    for (std::size_t i = 0; i < tests.size(); ++i)
    {
        // A test that throws counts as failed: control leaves the empty handler and reaches the
        // return, just as for a false result.
        try
        {
            if (static_cast<bool>(tests[i]->Evaluate(&lookup)))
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
