#pragma once

#include "persist/streams/EclOutputImpl.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ecl
{
// A file written through the ecl filters (options: see EclOutputImpl.h).
class ofstream : public output_stream<std::ofstream>
{
public:
    ofstream(const std::filesystem::path& path, std::ios::openmode mode, unsigned options)
        : output_stream<std::ofstream>(options, path, mode | std::ios::binary)
    {
        if (std::ofstream::is_open())
            install_filters();
    }
    ~ofstream() override { close(); }

    bool is_open() const { return std::ofstream::is_open(); }
    // Finishes the filters and closes the file; false when anything failed.
    bool close()
    {
        if (!std::ofstream::is_open())
            return false;
        const bool finished = finish();
        std::ofstream::close();
        return finished && !std::ofstream::fail();
    }
};

// The same into memory; str() gives the bytes written so far (finish() first
// for the complete compressed or encrypted form).
class ostringstream : public output_stream<std::ostringstream>
{
public:
    explicit ostringstream(std::ios::openmode mode, unsigned options)
        : output_stream<std::ostringstream>(options, mode | std::ios::binary)
    {
        install_filters();
    }

    std::string str() const { return std::ostringstream::str(); }
};
} // namespace ecl
