#pragma once

#include "persist/streams/SimpleExtractor.h"

#include <memory>
#include <streambuf>
#include <string>
#include <utility>

// The source part of an input filter buffer, with its one-character get area.
class FilteringInputStreambufBase : public std::streambuf
{
public:
    std::streambuf* source() const noexcept { return m_source; }

protected:
    explicit FilteringInputStreambufBase(std::streambuf* source) : m_source(source) {}

    // An unread character goes back to the source before the source syncs.
    int sync() override
    {
        if (!m_source)
            return -1;
        if (gptr() && gptr() < egptr())
        {
            const bool back = !traits_type::eq_int_type(m_source->sputbackc(*gptr()), traits_type::eof());
            setg(&m_char, &m_char + 1, &m_char + 1);
            if (!back)
                return -1;
        }
        return m_source->pubsync();
    }

    std::streambuf* m_source;
    char m_char = 0;
};

// An unbuffered input buffer answering what an extractor makes of its source.
template <class Extractor>
class FilteringInputStreambuf : public FilteringInputStreambufBase
{
public:
    template <class... Args>
    explicit FilteringInputStreambuf(std::streambuf* source, Args&&... args)
        : FilteringInputStreambufBase(source), m_extractor(std::forward<Args>(args)...)
    {
    }
    FilteringInputStreambuf(const FilteringInputStreambuf&) = delete;
    FilteringInputStreambuf& operator=(const FilteringInputStreambuf&) = delete;
    ~FilteringInputStreambuf() override
    {
        if (m_source)
        {
            m_extractor.close(*m_source);
            sync();
        }
    }

protected:
    int_type underflow() override
    {
        if (gptr() && gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        const int c = Next();
        if (c < 0)
            return traits_type::eof();
        m_char = static_cast<char>(c);
        setg(&m_char, &m_char, &m_char + 1);
        return c;
    }

    // Block reads skip the one-character area when it is empty.
    std::streamsize xsgetn(char* s, std::streamsize n) override
    {
        std::streamsize done = 0;
        while (done < n && gptr() && gptr() < egptr())
        {
            s[done++] = *gptr();
            gbump(1);
        }
        while (done < n)
        {
            const int c = Next();
            if (c < 0)
                break;
            s[done++] = static_cast<char>(c);
        }
        return done;
    }

private:
    // The extractor's next character; damaged data throws, which the
    // standard stream turns into a bad state.
    int Next()
    {
        if (!m_source)
            return -1;
        const int c = m_extractor.get(*m_source);
        if (c == SimpleExtractor::kEnd)
            return -1;
        if (c < 0)
            throw std::string("Please ensure the file is an encrypted dra file");
        return c;
    }

    Extractor m_extractor;
};
