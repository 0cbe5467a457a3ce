#pragma once

#include "layout/widgets/DisableAbleWidget.h"

#include <QPushButton>

// A push button that runs its `action` from the button command table. An
// action the table does not know is reported, never ignored in silence.
class ButtonWidget : public QPushButton, public DisableAbleWidget
{
public:
    ButtonWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent);

    QWidget* GetWnd() override { return this; }

    const CString& GetAction() const { return m_action; }
    const CString& GetOptions() const { return m_options; }
    // The id, or the caption for a button without id.
    const CString& GetSourceName() const { return m_source; }

private:
    void OnClicked();

    CString m_action;
    CString m_options;
    CString m_source;
};
