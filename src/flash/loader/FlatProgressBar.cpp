#include "flash/loader/FlatProgressBar.h"

#include <QPainter>

#include <algorithm>

FlatProgressBar::FlatProgressBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FlatProgressBar::setRange(int low, int high)
{
    if (low == m_low && high == m_high)
        return;
    m_low = low;
    m_high = std::max(low, high);
    update();
}

void FlatProgressBar::setValue(int value)
{
    value = std::clamp(value, m_low, m_high);
    if (value == m_value)
        return;
    m_value = value;
    update();
}

QSize FlatProgressBar::sizeHint() const
{
    return {200, fontMetrics().height() + 4};
}

void FlatProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette().base());
    const double span = static_cast<double>(m_high) - m_low;
    const double share = span > 0 ? (static_cast<double>(m_value) - m_low) / span : 0.0;
    const int filled = static_cast<int>(share * (frame.width() - 1));
    if (filled > 0)
        painter.fillRect(QRect(frame.left() + 1, frame.top() + 1, filled, frame.height() - 1), palette().highlight());
    painter.setPen(palette().mid().color());
    painter.drawRect(frame);
}
