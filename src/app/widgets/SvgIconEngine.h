#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QSvgRenderer>

#include <memory>

// An icon drawn from an SVG picture at whatever size it is asked for, so it
// stays sharp on any screen scale.
class SvgIconEngine final : public QIconEngine
{
public:
    explicit SvgIconEngine(const QString& file);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QIconEngine* clone() const override;
    bool isNull() override;

    // An icon of `file` (a resource path such as ":/icons/cut.svg"); a null
    // icon when the picture cannot be read.
    static QIcon Icon(const QString& file);

private:
    QString m_file;
    std::shared_ptr<QSvgRenderer> m_renderer;
};
