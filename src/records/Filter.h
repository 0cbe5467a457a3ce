#pragma once

#include "records/TestList.h"

#include <memory>
#include <vector>

class Expression;

namespace XmlDB
{
class ExpressionLookup;
class Record;
class Schema;

// A named set of test expressions; a record passes when every test is true
// for it.
class Filter : public TestList
{
public:
    Filter() = default;
    explicit Filter(std::string id) : TestList(std::move(id)) {}

    void AddCriterion(const std::string& test) { Append(test); }
    void AddCriterionByIndex(int index, const std::string& test) { InsertAt(index, test); }
    bool RemoveCriterion(int index) { return RemoveAt(index); }
    void ClearCriteria() { ClearTests(); }
    bool SetTestDescription(int index, const std::string& test) { return SetAt(index, test); }
    std::string GetTestDescription(int index) const { return At(index); }

    static bool IsFilterCriteriaExpressionValid(const std::string& test) { return IsTestWellFormed(test); }
    // Every test is a non-empty, well-formed expression. The schema is not
    // consulted.
    bool IsValid(const Schema& schema) const;
    bool Merge(const Filter& other) { return MergeTests(other); }

    // The index of the first test that is not true (or fails to evaluate)
    // for the lookup's record; -1 when all pass.
    int GetFirstFailedFilterTest(ExpressionLookup& lookup) const;

    // The tests as expression objects, made once to serve many records: an
    // expression object keeps nothing from one evaluation to the next.
    using PreparedTests = std::vector<std::unique_ptr<Expression>>;
    PreparedTests PrepareTests() const;
    // GetFirstFailedFilterTest with prepared tests.
    static int GetFirstFailedTest(PreparedTests& tests, ExpressionLookup& lookup);

private:
    bool IsCriterionSatisfied(const std::string& test, const Schema& schema, const Record& record) const;
};
} // namespace XmlDB
