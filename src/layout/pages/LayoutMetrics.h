#pragma once

#include "platform/CString.h"

// The screen measures page building scales with: pixels per inch across and
// down (layout files are written in 96-dpi units) and the face that stands in
// for the Windows dialog face, which Linux does not have. The resolution is
// read from the primary screen the first time it is needed and kept for the
// rest of the run; tests and screenshots set their own.
class LayoutMetrics
{
public:
    static int DpiX();
    static int DpiY();
    // Replaces the screen's resolution (0, 0 goes back to reading the screen).
    static void SetResolution(int dpiX, int dpiY);

    // The face a font of the given face name is created with: the fallback
    // face for "MS Sans Serif" (any case), the name itself otherwise.
    static CString MapFace(const CString& face);
    // The fallback face; the application's default face when none was set.
    static CString GetFallbackFace();
    static void SetFallbackFace(const CString& face);

    // value × dpi / 96 in integers, rounded as the platform's multiply-divide
    // does (to nearest, halves away from zero).
    static int ScaleX(int value) { return MulDiv(value, DpiX(), 96); }
    static int ScaleY(int value) { return MulDiv(value, DpiY(), 96); }
    static int MulDiv(int value, int numerator, int denominator);
};

// Sets a resolution for its lifetime and puts the previous one back.
class LayoutResolutionOverride
{
public:
    LayoutResolutionOverride(int dpiX, int dpiY);
    ~LayoutResolutionOverride();
    LayoutResolutionOverride(const LayoutResolutionOverride&) = delete;
    LayoutResolutionOverride& operator=(const LayoutResolutionOverride&) = delete;

private:
    int m_previousX;
    int m_previousY;
};
