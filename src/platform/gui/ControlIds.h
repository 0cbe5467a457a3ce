#pragma once

#include <cstdint>

class QWidget;

namespace zyn
{
// Dialog buttons carry the Win32 ids (IDOK 1 ... IDNO 7, declared with the
// message boxes in platform/MessageBoxService.h) as their control id.

// Every control of a dialog built in code carries its numeric id (a property),
// so code written against control ids finds it again.
void SetControlId(QWidget& control, int id);
// 0 when the widget carries no id.
int ControlIdOf(const QWidget& control);
// A child of `parent` with that id, else the first such descendant (searched
// container by container, in child order); null when none. The parent itself
// is not considered.
QWidget* FindControl(const QWidget& parent, int id);
} // namespace zyn
