#include "app/widgets/SvgIconEngine.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

SvgIconEngine::SvgIconEngine(const QString& file)
    : m_file(file), m_renderer(std::make_shared<QSvgRenderer>(file))
{
}

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap SvgIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    QPixmap pixmap(size * scale);
    pixmap.fill(Qt::transparent);
    if (m_renderer->isValid())
    {
        QPainter painter(&pixmap);
        m_renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    }
    pixmap.setDevicePixelRatio(scale);
    if (mode == QIcon::Disabled || mode == QIcon::Selected)
    {
        // The style greys or tints the picture as it does for any icon.
        QStyleOption option;
        if (QApplication::style())
            pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    }
    return pixmap;
}

QIconEngine* SvgIconEngine::clone() const
{
    return new SvgIconEngine(*this); // QIcon takes ownership
}

bool SvgIconEngine::isNull()
{
    return !m_renderer->isValid();
}

QIcon SvgIconEngine::Icon(const QString& file)
{
    auto engine = std::make_unique<SvgIconEngine>(file);
    if (engine->isNull())
        return QIcon();
    return QIcon(engine.release()); // QIcon takes ownership
}
