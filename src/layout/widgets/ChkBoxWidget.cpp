#include "layout/widgets/ChkBoxWidget.h"

#include "layout/parser/TagWidgets.h"
#include "platform/Numbers.h"

ChkBoxWidget::ChkBoxWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QCheckBox(parent), FieldWidget(owner, element)
{
    if (const auto* box = dynamic_cast<TagChkBox*>(&element))
        setText(box->text.ToQString());
    setTristate(IsThreeState());
    connect(this, &QAbstractButton::clicked, this, [this] { Guarded([this] { OnClicked(); }); });
}

bool ChkBoxWidget::IsThreeState() const
{
    const int type = GetStyle() & WidgetStyle::kButtonTypeMask;
    return type == WidgetStyle::k3State || type == WidgetStyle::kAuto3State;
}

int ChkBoxWidget::StateFromText(const CString& text, bool threeStates)
{
    for (const char* word : {"on", "yes", "true"})
        if (text.CompareNoCase(word) == 0)
            return 1;
    const char* end = nullptr;
    const std::int32_t number = zyn::StrToL(text, &end);
    const bool hasNumber = end != text.GetString();
    if (hasNumber && number == 1)
        return 1;
    if (text.CompareNoCase("maybe") == 0 || text.CompareNoCase("sorta") == 0 || (hasNumber && number >= 2))
        return threeStates ? 2 : 0;
    return 0;
}

void ChkBoxWidget::nextCheckState()
{
    // Only the automatic styles change their state on a click; the three
    // states follow unchecked, checked, third.
    const int type = GetStyle() & WidgetStyle::kButtonTypeMask;
    if (type == 0x2 || type == WidgetStyle::k3State)
        return;
    ShowState(type == WidgetStyle::kAuto3State ? (GetState() + 1) % 3 : (GetState() == 0 ? 1 : 0));
}

int ChkBoxWidget::GetState() const
{
    switch (checkState())
    {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

void ChkBoxWidget::ShowState(int state)
{
    if (state == 2 && isTristate())
        setCheckState(Qt::PartiallyChecked);
    else
        setCheckState(state == 0 ? Qt::Unchecked : Qt::Checked);
}

void ChkBoxWidget::OnClicked()
{
    if (GetField())
        SetByUser(Value(GetState()));
}

void ChkBoxWidget::Refresh()
{
    if (GetField())
        ShowState(static_cast<int>(GetFieldValue()));
}

void ChkBoxWidget::ApplyInitialValue(bool force)
{
    const int state = StateFromText(GetTag()->value, IsThreeState());
    ShowState(static_cast<int>(InitialFieldValue(Value(state), force)));
}
