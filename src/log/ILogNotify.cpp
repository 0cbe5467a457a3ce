#include "log/ILogNotify.h"

void ILogNotify::OnLine(const std::string&, const std::string&) {}
void ILogNotify::OnTextAdded(LogChannel&) {}
void ILogNotify::OnBlockRemoved(LogChannel&, TextBlock&) {}
void ILogNotify::OnFlush() {}
void ILogNotify::OnSettingsChanged() {}
void ILogNotify::OnCleared(LogChannel&) {}
void ILogNotify::OnTitleChanged(LogChannel&) {}
