#pragma once

#include <string>
#include <vector>

// The files the output panes write for review in another program (the
// desktop's browser or editor). That program reads a file whenever it gets
// to it, also long after it was handed the name, so each file stays for as
// long as this program runs, and all go when it ends (with the exit
// clean-ups, however the program gets there).
class ReviewFiles
{
public:
    ReviewFiles() = default;
    ~ReviewFiles();
    ReviewFiles(const ReviewFiles&) = delete;
    ReviewFiles& operator=(const ReviewFiles&) = delete;

    // Takes `path` into the process-wide list, to be removed at the end.
    static void Keep(const std::string& path);

private:
    std::vector<std::string> m_paths;
};
