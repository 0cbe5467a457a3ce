#include "layout/widgets/SliderWidget.h"

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/parser/TagWidgets.h"
#include "layout/parser/ValueFormat.h"
#include "layout/widgets/WidgetGroup.h"
#include "platform/Numbers.h"

#include <QSignalBlocker>

using ValueFormat::ParseFormattedValue;

SliderWidget::SliderWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QSlider(parent), FieldWidget(owner, element), m_format(element.format)
{
    auto* slider = dynamic_cast<TagSlider*>(&element);
    m_multiplier = ReadMultiplier(m_format, slider ? slider->units : CString());
    const int style = GetStyle();
    if (style & WidgetStyle::kSliderVert)
    {
        setOrientation(Qt::Vertical);
        setInvertedAppearance(true); // the low end is at the top
    }
    else
        setOrientation(Qt::Horizontal);
    if (style & WidgetStyle::kSliderNoTicks)
        setTickPosition(QSlider::NoTicks);
    else if (style & 0x8) // BOTH
        setTickPosition(QSlider::TicksBothSides);
    else if (style & 0x4) // TOP / LEFT
        setTickPosition(QSlider::TicksAbove);
    else
        setTickPosition(QSlider::TicksBelow);
    const CString tickfreq = slider ? slider->tickfreq : CString();
    setTickInterval(tickfreq.IsEmpty() ? 1 : static_cast<int>(zyn::StrToL(tickfreq, nullptr, 10)));
    const QSignalBlocker quiet(this);
    setRange(static_cast<int>(ParseFormattedValue(m_format, element.lo, m_multiplier)),
             static_cast<int>(ParseFormattedValue(m_format, element.hi, m_multiplier)));
    if (slider)
    {
        m_loBuddy = slider->lobuddy.IsEmpty() ? nullptr : element.FindWidgetById(slider->lobuddy);
        m_hiBuddy = slider->hibuddy.IsEmpty() ? nullptr : element.FindWidgetById(slider->hibuddy);
        m_valueBuddy = slider->valuebuddy.IsEmpty() ? nullptr : element.FindWidgetById(slider->valuebuddy);
    }
    // Positions set by the program are not user changes: they are shown
    // with signals blocked, so this only sees the user's.
    connect(this, &QAbstractSlider::valueChanged, this,
            [this](int position) { Guarded([this, position] { OnPositionChanged(position); }); });
}

void SliderWidget::Initialize()
{
    const auto* slider = dynamic_cast<TagSlider*>(GetTag());
    if (slider && !slider->lock.IsEmpty())
        m_lock = FieldList::GetInstance().Find(slider->lock);
    if (m_loBuddy && m_loBuddy->widget && m_loBuddy->widget->GetWnd())
        PlaceBuddy(*m_loBuddy->widget->GetWnd(), true);
    if (m_hiBuddy && m_hiBuddy->widget && m_hiBuddy->widget->GetWnd())
        PlaceBuddy(*m_hiBuddy->widget->GetWnd(), false);
    m_valueBuddyWidget = m_valueBuddy ? m_valueBuddy->widget : nullptr;
    if (m_valueBuddyWidget && m_valueBuddyWidget->GetField() && GetProducer())
        GetProducer()->SetFieldAndNotify(m_valueBuddyWidget->GetField(), Value(value()));
}

void SliderWidget::PlaceBuddy(QWidget& buddy, bool atLowEnd)
{
    const QRect track = geometry();
    QPoint at;
    if (orientation() == Qt::Horizontal)
        at = QPoint(atLowEnd ? track.left() - buddy.width() : track.right() + 1,
                    track.top() + (track.height() - buddy.height()) / 2);
    else
        at = QPoint(track.left() + (track.width() - buddy.width()) / 2,
                    atLowEnd ? track.top() - buddy.height() : track.bottom() + 1);
    buddy.move(at);
}

void SliderWidget::ShowPosition(int position)
{
    const QSignalBlocker quiet(this);
    setValue(position);
}

void SliderWidget::OnPositionChanged(int position)
{
    if (GetField())
        SetByUser(Value(position));
    UpdateBuddies();
}

void SliderWidget::Refresh()
{
    if (!GetField())
        return;
    ShowPosition(static_cast<int>(GetFieldValue()));
    UpdateBuddies();
}

void SliderWidget::UpdateBuddies()
{
    FieldProducer* producer = GetProducer();
    if (!producer)
        return;
    const int position = value();
    if (m_valueBuddyWidget && m_valueBuddyWidget->GetField())
        producer->SetFieldAndNotify(m_valueBuddyWidget->GetField(), Value(position));
    if (!m_lock || static_cast<int>(m_lock->GetValue()) == 0)
        return;
    for (IWidget* member : WidgetGroupOf(*this))
    {
        auto* other = dynamic_cast<SliderWidget*>(member);
        if (!other || other == this || !other->GetField())
            continue;
        const TagWidget& element = *other->GetTag();
        const Value lo = ParseFormattedValue(other->m_format, element.lo, Value(1));
        const Value hi = ParseFormattedValue(other->m_format, element.hi, Value(1));
        Value follow(position);
        if (position < static_cast<int>(lo))
            follow = lo;
        else if (static_cast<int>(hi) < position)
            follow = hi;
        producer->SetFieldAndNotify(other->GetField(), follow);
    }
}

void SliderWidget::ApplyInitialValue(bool force)
{
    const int initial = static_cast<int>(ParseFormattedValue(m_format, GetTag()->value, m_multiplier));
    ShowPosition(static_cast<int>(InitialFieldValue(Value(initial), force)));
}
