#pragma once

#include <ios>
#include <locale>

namespace SequenceUtils
{
// Numbers in the stored texts are always in the C locale's form: the guard
// switches a caller's stream to it for the duration of one operation.
class StreamLocaleGuard
{
public:
    explicit StreamLocaleGuard(std::ios_base& stream) : m_stream(stream), m_old(stream.imbue(std::locale::classic())) {}
    ~StreamLocaleGuard() { m_stream.imbue(m_old); }
    StreamLocaleGuard(const StreamLocaleGuard&) = delete;
    StreamLocaleGuard& operator=(const StreamLocaleGuard&) = delete;

private:
    std::ios_base& m_stream;
    std::locale m_old;
};
} // namespace SequenceUtils
