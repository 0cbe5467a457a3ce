#pragma once

#include "layout/widgets/DisableAbleWidget.h"

#include <QLabel>

// An etched line or frame (the etched styles), or a static caption.
class RuleWidget : public QLabel, public DisableAbleWidget
{
public:
    RuleWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent);

    QWidget* GetWnd() override { return this; }
};
