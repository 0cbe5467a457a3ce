#include "layout/widgets/RadioWidget.h"

#include "layout/fields/FieldProducer.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/ChkBoxWidget.h"
#include "layout/widgets/WidgetGroup.h"

RadioWidget::RadioWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QRadioButton(parent), FieldWidget(owner, element)
{
    // Groups come from the GROUP style over sibling order, not from Qt.
    setAutoExclusive(false);
    if (const auto* radio = dynamic_cast<TagRadio*>(&element))
        setText(radio->text.ToQString());
    connect(this, &QAbstractButton::clicked, this, [this] { Guarded([this] { OnClicked(); }); });
}

void RadioWidget::nextCheckState()
{
    // An automatic radio button is checked by a click, never unchecked.
    if ((GetStyle() & WidgetStyle::kButtonTypeMask) == 0x9)
        setChecked(true);
}

void RadioWidget::OnClicked()
{
    if (GetField())
        SetByUser(Value(isChecked() ? 1 : 0));
    for (IWidget* other : WidgetGroupOf(*this))
    {
        if (other == this || !other->GetField() || !GetProducer())
            continue;
        GetProducer()->SetFieldAndNotify(other->GetField(), Value(0u));
    }
}

void RadioWidget::Refresh()
{
    if (GetField())
        setChecked(static_cast<int>(GetFieldValue()) != 0);
}

void RadioWidget::ApplyInitialValue(bool force)
{
    const int state = ChkBoxWidget::StateFromText(GetTag()->value, false);
    setChecked(static_cast<int>(InitialFieldValue(Value(state), force)) != 0);
}
