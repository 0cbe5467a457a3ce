#pragma once

#include "layout/widgets/FieldWidget.h"

#include <QSlider>

// A slider over lo..hi read in its format and units. Labels named by
// `lobuddy` and `hibuddy` sit at its ends; the field of the `valuebuddy`
// follows its position; while the `lock` field is not 0, the other sliders of
// its group follow it within their own limits.
class SliderWidget : public QSlider, public FieldWidget
{
public:
    SliderWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent);

    QWidget* GetWnd() override { return this; }
    void Initialize() override;
    void Refresh() override;
    void ApplyInitialValue(bool force) override;

    const Value& GetMultiplier() const { return m_multiplier; }

private:
    void ShowPosition(int position);
    void OnPositionChanged(int position);
    void UpdateBuddies();
    void PlaceBuddy(QWidget& buddy, bool atLowEnd);

    int m_format;
    Value m_multiplier;
    TagWidget* m_loBuddy = nullptr;
    TagWidget* m_hiBuddy = nullptr;
    TagWidget* m_valueBuddy = nullptr;
    IWidget* m_valueBuddyWidget = nullptr;
    Field* m_lock = nullptr;
};
