#pragma once

#include "layout/widgets/DisableAbleWidget.h"

#include <QGroupBox>

// A group frame with its caption. It only draws: the controls placed inside
// it stay children of the page, so the page's sibling order decides radio
// and slider groups.
class GroupWidget : public QGroupBox, public DisableAbleWidget
{
public:
    GroupWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent);

    QWidget* GetWnd() override { return this; }
};
