#include "app/help/NavLoop.h"

bool NavLoop::ContinueModal()
{
    if (m_done && *m_done)
        return false;
    return WaitLoop::ContinueModal();
}
