#pragma once

#include <QWidget>

// A plain filled bar. The download moves it once per block; the style's own
// progress bar costs far more per repaint than the block takes on the wire.
class FlatProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit FlatProgressBar(QWidget* parent = nullptr);

    void setRange(int low, int high);
    void setValue(int value);
    int minimum() const { return m_low; }
    int maximum() const { return m_high; }
    int value() const { return m_value; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_low = 0;
    int m_high = 100;
    int m_value = 0;
};
