#include "layout/widgets/ButtonWidget.h"

#include "layout/pages/IConsumerWnd.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/ButtonCommands.h"

ButtonWidget::ButtonWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QPushButton(parent), DisableAbleWidget(owner, element)
{
    CString caption;
    if (const auto* button = dynamic_cast<TagButton*>(&element))
    {
        m_action = button->action;
        m_options = button->options;
        caption = button->text;
    }
    m_source = element.id.IsEmpty() ? caption : element.id;
    setText(caption.ToQString());
    setDefault((GetStyle() & WidgetStyle::kButtonTypeMask) == 0x1); // DEFPUSHBUTTON
    connect(this, &QAbstractButton::clicked, this, [this] { Guarded([this] { OnClicked(); }); });
}

void ButtonWidget::OnClicked()
{
    const ButtonCommands::Handler handler = ButtonCommands::Find(m_action);
    if (!handler)
    {
        GetOwner().Report("Unknown button action: " + m_action);
        return;
    }
    SetSource(m_source);
    handler(*this);
}
