#pragma once

#include "records/TestList.h"

namespace XmlDB
{
// A named list of comparison expressions over two records "a" and "b": a
// test gives 1 or more when a belongs after b, exactly -1 when a belongs
// before b, anything else when it cannot decide.
class Sorter : public TestList
{
public:
    Sorter() = default;
    explicit Sorter(std::string id) : TestList(std::move(id)) {}

    void AddTest(const std::string& test) { Append(test); }
    void AddTestByIndex(int index, const std::string& test) { InsertAt(index, test); }
    bool RemoveTest(int index) { return RemoveAt(index); }
    void ClearTests() { TestList::ClearTests(); }
    bool SetTest(int index, const std::string& test) { return SetAt(index, test); }
    std::string GetTest(int index) const { return At(index); }

    static bool IsSorterCriteriaExpressionValid(const std::string& test) { return IsTestWellFormed(test); }
    bool Merge(const Sorter& other) { return MergeTests(other); }
};
} // namespace XmlDB
