#pragma once

#include <QString>
#include <QWidget>

// One line of text that changes many times a second during a download. A
// label would ask its window to lay out again at every change of width; this
// keeps its height and only repaints itself.
class StatusLine : public QWidget
{
    Q_OBJECT

public:
    explicit StatusLine(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
