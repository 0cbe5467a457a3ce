#pragma once

#include <cstdint>

class QWidget;

namespace zyn
{
// Dialog result and button ids as the stored help indexes, batch answers and
// the Parts' code use them.
enum DialogButtonId : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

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
