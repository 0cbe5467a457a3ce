#pragma once

#include "layout/fields/Field.h"
#include "layout/fields/FieldProducer.h"
#include "layout/fields/IConsumer.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace zyn::test
{
// A consumer that writes down every call: which kind, through which producer,
// and the names of the fields it was given (sorted, so the record does not
// depend on the order of pointers). Hooks let a test act inside a call.
class RecordingConsumer : public IConsumer
{
public:
    struct Call
    {
        bool changed; // false: refresh
        FieldProducer* producer;
        std::vector<std::string> fields;

        std::string Text() const
        {
            std::string out = changed ? "changed:" : "refresh:";
            for (const auto& name : fields)
                out += " " + name;
            return out;
        }
    };

    void OnFieldsRefresh(FieldProducer* producer, const FieldSet& fields) override
    {
        m_calls.push_back({false, producer, Names(fields)});
        if (onRefresh)
            onRefresh(producer, fields);
    }

    void OnFieldsChanged(FieldProducer* producer, const FieldSet& fields) override
    {
        m_calls.push_back({true, producer, Names(fields)});
        if (onChanged)
            onChanged(producer, fields);
    }

    const std::vector<Call>& Calls() const { return m_calls; }
    // The calls as "changed: a b" / "refresh: c" lines.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& call : m_calls)
            out.push_back(call.Text());
        return out;
    }
    void Clear() { m_calls.clear(); }

    std::function<void(FieldProducer*, const FieldSet&)> onRefresh;
    std::function<void(FieldProducer*, const FieldSet&)> onChanged;

private:
    static std::vector<std::string> Names(const FieldSet& fields)
    {
        std::vector<std::string> names;
        for (const Field* field : fields)
            names.push_back(field->GetName().str());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<Call> m_calls;
};
} // namespace zyn::test
