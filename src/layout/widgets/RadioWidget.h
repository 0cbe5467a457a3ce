#pragma once

#include "layout/widgets/FieldWidget.h"

#include <QRadioButton>

// A radio button. Its group is its run of sibling controls (WidgetGroupOf):
// a click sets its own field to Int 1 and every other bound field of the
// group to Unsigned 0.
class RadioWidget : public QRadioButton, public FieldWidget
{
public:
    RadioWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent);

    QWidget* GetWnd() override { return this; }
    void Refresh() override;
    void ApplyInitialValue(bool force) override;

protected:
    void nextCheckState() override;

private:
    void OnClicked();
};
