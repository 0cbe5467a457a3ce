#include "layout/widgets/GroupWidget.h"

#include "layout/parser/TagWidget.h"

GroupWidget::GroupWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QGroupBox(parent), DisableAbleWidget(owner, element)
{
    setTitle(element.value.ToQString());
}
