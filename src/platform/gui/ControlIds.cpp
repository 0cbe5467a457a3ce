#include "platform/gui/ControlIds.h"

#include <QVariant>
#include <QWidget>

namespace zyn
{
namespace
{
constexpr const char* kControlId = "ctrlId";
}

void SetControlId(QWidget& control, int id)
{
    control.setProperty(kControlId, id);
}

int ControlIdOf(const QWidget& control)
{
    const QVariant v = control.property(kControlId);
    return v.isValid() ? v.toInt() : 0;
}

QWidget* FindControl(const QWidget& parent, int id)
{
    // Direct children first (a dialog's own controls), then the controls
    // inside group boxes and other containers.
    const QObjectList& children = parent.children();
    for (QObject* child : children)
        if (auto* widget = qobject_cast<QWidget*>(child); widget && ControlIdOf(*widget) == id)
            return widget;
    for (QObject* child : children)
        if (auto* widget = qobject_cast<QWidget*>(child))
            if (QWidget* found = FindControl(*widget, id))
                return found;
    return nullptr;
}
} // namespace zyn
