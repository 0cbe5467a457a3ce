#pragma once

#include "layout/pages/IConsumerWnd.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QFont;
class QWidget;
class TagWidget;

// The consumer side of a window showing a built layout page: it owns the
// page's widgets and the fonts made for them, subscribes to the widgets'
// fields, refreshes the widgets of changed fields and then re-evaluates the
// enabled state of every control of every open window. Every ConsumerWnd is
// in one process-wide list from construction to destruction; a destroyed
// window drops its subscriptions, so its producer never calls it again (the
// producer must outlive the window). The page elements the window was built
// from forget its widgets and fonts when it goes.
class ConsumerWnd : public IConsumerWnd
{
public:
    ConsumerWnd();
    ~ConsumerWnd() override;
    ConsumerWnd(const ConsumerWnd&) = delete;
    ConsumerWnd& operator=(const ConsumerWnd&) = delete;

    void OnFieldsRefresh(FieldProducer* producer, const FieldSet& fields) override;
    void OnFieldsChanged(FieldProducer* producer, const FieldSet& fields) override;

    void AddWidget(std::unique_ptr<IWidget> widget) override;
    // Keeps a font made for the page until the window goes.
    void AddOwnedObject(std::unique_ptr<QFont> font);
    void RefreshAll() override;
    // Every widget of every consumer window, window by window in the order
    // they were made, widgets in order.
    void UpdateAllEnableStates() override;
    void ResetAndSendAll() override;
    void CommitEdits() override;
    CString GetTipText(const QWidget* control) const override;

    // This window's widgets, in the order they were added.
    std::vector<IWidget*> GetWidgets() const;
    std::size_t GetOwnedObjectCount() const { return m_owned.size(); }

    // The consumer windows of the process, oldest first.
    static const std::vector<ConsumerWnd*>& GetWindows();

protected:
    // Deletes the widgets and fonts now and drops the subscriptions; a
    // derived window calls it before its controls' parent goes.
    void ReleasePage();

private:
    struct Entry
    {
        std::unique_ptr<IWidget> widget;
        TagWidget* element;
        // The control, watched: a control deleted by Qt with its parent
        // window is not deleted again, nor called.
        QPointer<QWidget> control;
    };

    void UpdateEnableStates();

    std::vector<Entry> m_widgets;
    std::vector<std::unique_ptr<QFont>> m_owned;
    FieldProducer* m_subscribedTo = nullptr;
};
