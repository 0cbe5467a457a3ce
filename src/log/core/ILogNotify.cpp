#include "log/core/ILogNotify.h"

void ILogNotify::OnLine(const std::string&, const std::string&)
{
    m_noLines = &typeid(*this);
}
void ILogNotify::OnTextAdded(LogChannel&)
{
    m_noTextAdded = &typeid(*this);
}
void ILogNotify::OnBlockRemoved(LogChannel&, TextBlock&) {}
void ILogNotify::OnFlush() {}
void ILogNotify::OnSettingsChanged() {}
void ILogNotify::OnCleared(LogChannel&) {}
void ILogNotify::OnTitleChanged(LogChannel&) {}
