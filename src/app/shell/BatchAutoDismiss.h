#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// While a batch run goes on, a window of the process that takes the
// activation from the main window is clicked away: its control 1 (OK), else
// 7 (No), else 2 (Cancel), else 3 (Abort) gets a queued click. Message boxes
// carry the same ids on their buttons. A window without any of them is left
// alone.
class BatchAutoDismiss : public QObject
{
    Q_OBJECT

public:
    // Ids tried in order.
    static constexpr int kOrder[4] = {1, 7, 2, 3};

    // Watches the whole application; `mainWindow` is never clicked.
    explicit BatchAutoDismiss(QWidget* mainWindow);
    ~BatchAutoDismiss() override;

    // The control that would be clicked in `window`, or null.
    static QWidget* FindDismissControl(const QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_main;
};
