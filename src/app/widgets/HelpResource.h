#pragma once

#include <cstdint>

class QPoint;
class QWidget;

namespace zyn
{
// The resource id a window is known by in the help index: its dialog or page
// template, its document template, its bar id. Help for the window (F1,
// Shift+F1) asks for that id's topic.
void SetHelpResource(QWidget& window, std::uint32_t id);
// 0 when the window has none.
std::uint32_t HelpResourceOf(const QWidget& window);

// A window whose topic depends on the part of it meant (an item of a tree):
// help asks it before its own resource and its parents'.
class HelpResourceSource
{
public:
    virtual ~HelpResourceSource() = default;
    // The resource of what lies at `globalPos` (a click of context help), or
    // with null of the current item (F1); 0 leaves it to the window's own
    // resource and its parents'.
    virtual std::uint32_t HelpResourceAt(const QPoint* globalPos) const = 0;
};
} // namespace zyn
