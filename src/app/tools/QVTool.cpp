#include "app/tools/QVTool.h"

#include "log/view/PreferencePage.h"

#include <iostream>

void QVTool::OnToolNotify(QVTool*, int) {}

bool QVTool::OnIdle(long)
{
    return false;
}

std::vector<QVTool::PreferencePageFactory> QVTool::GetPreferencePages()
{
    return {};
}

void* QVTool::GetToolInterface(const char*)
{
    return nullptr;
}

void QVTool::SetCacheEnable(bool)
{
    std::cout << "Tool " << GetName().str() << " does not implement SetCacheEnable()" << std::endl;
}

void QVTool::ClearCache()
{
    std::cout << "Tool " << GetName().str() << " does not implement ClearCache()" << std::endl;
}
