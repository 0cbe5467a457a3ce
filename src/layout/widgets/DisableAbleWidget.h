#pragma once

#include "layout/widgets/IWidget.h"
#include "platform/CString.h"

#include <functional>

class IConsumerWnd;

// The part every widget shares: its element, its owner window and the
// disable expression that enables and disables its control.
class DisableAbleWidget : public IWidget
{
public:
    DisableAbleWidget(IConsumerWnd& owner, TagWidget& element);

    void Initialize() override {}
    Field* GetField() const override { return nullptr; }
    std::vector<Field*> GetFields() const override { return {}; }
    void Refresh() override {}
    void UpdateEnable() override;
    void ApplyInitialValue(bool) override {}
    void CommitEdit() override {}
    TagWidget* GetTag() const override { return &m_element; }

    IConsumerWnd& GetOwner() const { return m_owner; }
    // The widget whose control that is, when it is a widget's control (every
    // widget class is its control's class joined with the widget interface).
    static IWidget* FromControl(const QWidget* control);
    // The element's style with the kind's default when it is unset.
    int GetStyle() const;

protected:
    // Runs a user action: a text error nothing else caught is reported
    // through the owner window, since nothing may leave a Qt slot.
    void Guarded(const std::function<void()>& action) noexcept;
    // Sets the process-wide "_Source" field to the name, without notice.
    static void SetSource(const CString& name);

private:
    TagWidget& m_element;
    CString m_disable;
    IConsumerWnd& m_owner;
    CString m_lastError; // the disable error reported last, so it is shown once
};
