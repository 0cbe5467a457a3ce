#pragma once

#include <QMdiArea>

// The main window's MDI area. A child window about to be removed is disabled
// and hidden first, so it neither repaints nor takes input while it goes.
class MainClientWnd : public QMdiArea
{
    Q_OBJECT

public:
    explicit MainClientWnd(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
