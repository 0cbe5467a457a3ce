#include "log/view/ReviewFiles.h"

#include "log/core/ProcessObject.h"

#include <cstdio>

ReviewFiles::~ReviewFiles()
{
    // One the user removed or moved meanwhile is simply no longer there.
    for (const std::string& path : m_paths)
        std::remove(path.c_str());
}

void ReviewFiles::Keep(const std::string& path)
{
    zyn::ProcessObject<ReviewFiles>::GetOrMake().m_paths.push_back(path);
}
