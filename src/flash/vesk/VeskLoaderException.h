#pragma once

#include <stdexcept>
#include <string>

// What the small-projector loader throws when a transfer or the flash
// controller fails; the text is shown to the user after "Error: ".
class VeskLoaderException : public std::runtime_error
{
public:
    explicit VeskLoaderException(const std::string& text) : std::runtime_error(text) {}

    // printf-style (C locale) into a buffer of 1024 characters: a longer
    // text keeps its first 1023.
    static VeskLoaderException Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
