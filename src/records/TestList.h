#pragma once

#include <string>
#include <vector>

namespace boost::serialization
{
class access;
}

namespace XmlDB
{
// What filters and sorters share: an ID unique within a database file, a
// free description, and a list of expression texts. The two classes give the
// operations their own names.
class TestList
{
public:
    const std::string& GetID() const { return m_id; }
    void SetID(const std::string& id) { m_id = id; }
    const std::string& GetDescription() const { return m_description; }
    void SetDescription(const std::string& description) { m_description = description; }
    int GetNumTests() const { return static_cast<int>(m_tests.size()); }
    const std::vector<std::string>& Tests() const { return m_tests; }

protected:
    TestList() = default;
    explicit TestList(std::string id) : m_id(std::move(id)) {}

    void Append(const std::string& test) { m_tests.push_back(test); }
    // 0 <= index <= count; any other index changes nothing.
    void InsertAt(int index, const std::string& test);
    bool RemoveAt(int index);
    void ClearTests() { m_tests.clear(); }
    bool SetAt(int index, const std::string& test);
    // The empty text for an invalid index.
    std::string At(int index) const;
    // Appends the tests of `other` not already present (exact texts).
    bool MergeTests(const TestList& other);
    bool IsIndexValid(int index) const { return index >= 0 && index < GetNumTests(); }
    // Not empty and well formed.
    static bool IsTestWellFormed(const std::string& test);

private:
    friend class boost::serialization::access;
    // The archive form (records/RecordSerialization.h).
    template <class Archive> void serialize(Archive& ar, unsigned version);

    std::string m_id;
    std::string m_description;
    std::vector<std::string> m_tests;
};
} // namespace XmlDB
