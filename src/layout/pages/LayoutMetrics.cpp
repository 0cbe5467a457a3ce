#include "layout/pages/LayoutMetrics.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include <cstdint>
#include <cstdlib>

namespace
{
struct Resolution
{
    int x = 0;
    int y = 0;
};

// The resolution as read once (or as set), and the fallback face.
Resolution& Current()
{
    static Resolution resolution;
    return resolution;
}

CString& FallbackFace()
{
    static CString face;
    return face;
}

void ReadScreen(Resolution& resolution)
{
    resolution.x = 96;
    resolution.y = 96;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen())
        {
            resolution.x = static_cast<int>(screen->logicalDotsPerInchX() + 0.5);
            resolution.y = static_cast<int>(screen->logicalDotsPerInchY() + 0.5);
        }
}

const Resolution& Resolved()
{
    Resolution& resolution = Current();
    if (resolution.x <= 0 || resolution.y <= 0)
        ReadScreen(resolution);
    return resolution;
}
} // namespace

int LayoutMetrics::DpiX()
{
    return Resolved().x;
}

int LayoutMetrics::DpiY()
{
    return Resolved().y;
}

void LayoutMetrics::SetResolution(int dpiX, int dpiY)
{
    Resolution& resolution = Current();
    resolution.x = dpiX > 0 && dpiY > 0 ? dpiX : 0;
    resolution.y = dpiX > 0 && dpiY > 0 ? dpiY : 0;
}

int LayoutMetrics::MulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // Halves round away from zero.
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t half = std::llabs(denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

CString LayoutMetrics::GetFallbackFace()
{
    if (!FallbackFace().IsEmpty())
        return FallbackFace();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return CString::FromQString(QGuiApplication::font().family());
    return CString("Sans Serif");
}

void LayoutMetrics::SetFallbackFace(const CString& face)
{
    FallbackFace() = face;
}

CString LayoutMetrics::MapFace(const CString& face)
{
    if (face.IsEmpty() || face.CompareNoCase("MS Sans Serif") == 0)
        return GetFallbackFace();
    return face;
}

LayoutResolutionOverride::LayoutResolutionOverride(int dpiX, int dpiY)
    : m_previousX(Current().x), m_previousY(Current().y)
{
    LayoutMetrics::SetResolution(dpiX, dpiY);
}

LayoutResolutionOverride::~LayoutResolutionOverride()
{
    LayoutMetrics::SetResolution(m_previousX, m_previousY);
}
