#pragma once

#include "layout/widgets/FieldWidget.h"

#include <QProgressBar>

// A progress bar over the integer range lo..hi; format and units do not
// apply.
class ProgressWidget : public QProgressBar, public FieldWidget
{
public:
    ProgressWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent);

    QWidget* GetWnd() override { return this; }
    void Refresh() override;
    void ApplyInitialValue(bool force) override;

private:
    void ShowPosition(int position);

    int m_lo = 0;
    int m_hi = 0;
};
