#pragma once

#include "persist/streams/SimpleInserter.h"

// Writes a carriage return before every line feed.
class CarriageReturnInserter : public SimpleInserter
{
public:
    int put(std::streambuf& sink, int c) override
    {
        using traits = std::streambuf::traits_type;
        if (c == '\n' && traits::eq_int_type(sink.sputc('\r'), traits::eof()))
            return -1;
        if (traits::eq_int_type(sink.sputc(static_cast<char>(c)), traits::eof()))
            return -1;
        return c & 0xFF;
    }
};
