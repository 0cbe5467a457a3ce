/*
 * Edits an ordered list of expression texts by checked index and tests a text by a trial run of
 * the expression parser.
 */
#include "records/TestList.h"

#include "values/Expression.h"

#include <algorithm>

namespace XmlDB
{
void TestList::InsertAt(int index, const std::string& test)
{
    // The count itself is allowed and appends: with two tests, index 2 adds a third.
    if (index >= 0 && index <= GetNumTests())
        m_tests.insert(m_tests.begin() + index, test);
}

bool TestList::RemoveAt(int index)
{
    if (!IsIndexValid(index))
        return false;
    m_tests.erase(m_tests.begin() + index);
    return true;
}

bool TestList::SetAt(int index, const std::string& test)
{
    if (!IsIndexValid(index))
        return false;
    m_tests[static_cast<std::size_t>(index)] = test;
    return true;
}

std::string TestList::At(int index) const
{
    return IsIndexValid(index) ? m_tests[static_cast<std::size_t>(index)] : std::string();
}

bool TestList::MergeTests(const TestList& other)
{
    // Texts appended here are searched too, so duplicates within `other` are added once.
    for (const std::string& test : other.m_tests)
        if (std::find(m_tests.begin(), m_tests.end(), test) == m_tests.end())
            m_tests.push_back(test);
    return true;
}

bool TestList::IsTestWellFormed(const std::string& test)
{
    if (test.empty())
        return false;
    // Needs no symbol table, as names are not looked up.
    Expression e;
    return e.IsWellFormed(CString(test));
}
} // namespace XmlDB
