#include "layout/GroupWidget.h"

#include "layout/TagWidget.h"

GroupWidget::GroupWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QGroupBox(parent), DisableAbleWidget(owner, element)
{
    setTitle(element.value.ToQString());
}
