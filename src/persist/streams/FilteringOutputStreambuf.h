#pragma once

#include <memory>
#include <streambuf>
#include <utility>

// The sink part of an output filter buffer. The sink is either borrowed or
// owned; an owned sink is deleted when it is replaced or with the buffer.
class FilteringOutputStreambufBase : public std::streambuf
{
public:
    std::streambuf* sink() const noexcept { return m_sink; }
    // Replaces the sink; the old one goes if it was owned.
    void set_sink(std::streambuf* sink)
    {
        m_owned.reset();
        m_sink = sink;
    }
    void set_sink(std::unique_ptr<std::streambuf> sink)
    {
        m_owned = std::move(sink);
        m_sink = m_owned.get();
    }

protected:
    explicit FilteringOutputStreambufBase(std::streambuf* sink) : m_sink(sink) {}

    int sync() override { return m_sink ? m_sink->pubsync() : -1; }
    std::streambuf* setbuf(char* s, std::streamsize n) override
    {
        return m_sink && m_sink->pubsetbuf(s, n) ? this : nullptr;
    }

    std::streambuf* m_sink;

private:
    std::unique_ptr<std::streambuf> m_owned;
};

// An unbuffered output buffer passing every character through an inserter.
template <class Inserter>
class FilteringOutputStreambuf : public FilteringOutputStreambufBase
{
public:
    template <class... Args>
    explicit FilteringOutputStreambuf(std::streambuf* sink, Args&&... args)
        : FilteringOutputStreambufBase(sink), m_inserter(std::forward<Args>(args)...)
    {
        if (m_sink)
            m_inserter.attach(*m_sink);
    }
    FilteringOutputStreambuf(const FilteringOutputStreambuf&) = delete;
    FilteringOutputStreambuf& operator=(const FilteringOutputStreambuf&) = delete;
    ~FilteringOutputStreambuf() override
    {
        if (m_sink)
            m_inserter.close(*m_sink);
    }

    // Finishes the inserter into the sink and syncs the sink; false when any
    // write on the way failed.
    bool finish()
    {
        if (!m_sink)
            return false;
        const bool finished = m_inserter.finish(*m_sink);
        return m_sink->pubsync() == 0 && finished;
    }

    Inserter& inserter() noexcept { return m_inserter; }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        if (!m_sink)
            return traits_type::eof();
        const int result = m_inserter.put(*m_sink, traits_type::to_char_type(c) & 0xFF);
        return result < 0 ? traits_type::eof() : result;
    }

    // Same as one overflow per character, without the virtual call each.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        if (!m_sink)
            return 0;
        std::streamsize done = 0;
        while (done < n && m_inserter.put(*m_sink, static_cast<unsigned char>(s[done])) >= 0)
            ++done;
        return done;
    }

private:
    Inserter m_inserter;
};
