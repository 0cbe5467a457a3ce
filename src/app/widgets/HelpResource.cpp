#include "app/widgets/HelpResource.h"

#include <QVariant>
#include <QWidget>

namespace zyn
{
namespace
{
constexpr const char* kProperty = "zynHelpResource";
}

void SetHelpResource(QWidget& window, std::uint32_t id)
{
    window.setProperty(kProperty, QVariant::fromValue(id));
}

std::uint32_t HelpResourceOf(const QWidget& window)
{
    const QVariant value = window.property(kProperty);
    return value.isValid() ? value.value<std::uint32_t>() : 0;
}
} // namespace zyn
