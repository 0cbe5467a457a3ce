#pragma once

#include "layout/fields/IConsumer.h"
#include "platform/CString.h"

#include <memory>

class FieldProducer;
class IWidget;
class QWidget;

// A window that shows a built layout page: it owns the page's widgets and is
// the consumer of their fields. Widgets reach their producer and report
// messages through it.
class IConsumerWnd : public IConsumer
{
public:
    ~IConsumerWnd() override = default;

    virtual FieldProducer* GetProducer() = 0;
    // The window that parents the controls.
    virtual QWidget* GetWnd() = 0;
    // Takes the widget and subscribes to every field it shows.
    virtual void AddWidget(std::unique_ptr<IWidget> widget) = 0;
    virtual void RefreshAll() = 0;
    virtual void UpdateAllEnableStates() = 0;
    virtual void ResetAndSendAll() = 0;
    // Shows a message on behalf of a widget.
    virtual void Report(const CString& text) = 0;
    virtual void CommitEdits() = 0;
    // The tip of the widget whose control that is; empty when none.
    virtual CString GetTipText(const QWidget* control) const = 0;
};
