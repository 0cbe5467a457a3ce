#pragma once

#include <vector>

class IWidget;
class QWidget;

// The group of a control: the run of sibling controls from the nearest one at
// or before it with the GROUP style up to, not including, the next one with
// the GROUP style. Radio buttons and locked sliders act on their group. Only
// widgets' controls count; the control's own widget is included.
std::vector<IWidget*> WidgetGroupOf(const QWidget& control);
