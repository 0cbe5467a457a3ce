#pragma once

#include <cstdint>

class QWidget;

namespace zyn
{
// The resource id a window is known by in the help index: its dialog or page
// template, its document template, its bar id. Help for the window (F1,
// Shift+F1) asks for that id's topic.
void SetHelpResource(QWidget& window, std::uint32_t id);
// 0 when the window has none.
std::uint32_t HelpResourceOf(const QWidget& window);
} // namespace zyn
