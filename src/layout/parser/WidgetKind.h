#pragma once

// The kind numbers the widget elements report; defaults and style tables are
// chosen by them, and stored panel files name them in `default type=`.
namespace WidgetKind
{
constexpr int kNone = -1;
constexpr int kCheckBox = 0;
constexpr int kRadio = 1;
constexpr int kSlider = 2;
constexpr int kEdit = 3;
constexpr int kText = 4;
constexpr int kButton = 5;
constexpr int kDroplist = 6;
constexpr int kGroupBox = 7;
constexpr int kRule = 8;
constexpr int kPage = 9;
constexpr int kProgress = 10;
} // namespace WidgetKind

// Style bits the widgets act on. They keep the window-style numbers of the
// stored files, so names that share bits keep affecting each other.
namespace WidgetStyle
{
constexpr int kGroup = 0x00020000;
constexpr int kTabStop = 0x00010000;
constexpr int kDisabled = 0x08000000;
constexpr int kVisible = 0x10000000;
constexpr int kButtonTypeMask = 0xF;
constexpr int k3State = 0x5;
constexpr int kAuto3State = 0x6;
constexpr int kEditMultiline = 0x4;
constexpr int kEditReadOnly = 0x800;
constexpr int kEditCenter = 0x1;
constexpr int kEditRight = 0x2;
constexpr int kEditPassword = 0x20;
constexpr int kSliderVert = 0x2;
constexpr int kSliderNoTicks = 0x10;
constexpr int kStaticTypeMask = 0x1F;
constexpr int kStaticCenter = 0x1;
constexpr int kStaticRight = 0x2;
constexpr int kStaticEtchedHorz = 0x10;
constexpr int kStaticEtchedVert = 0x11;
constexpr int kProgressVertical = 0x4;
constexpr int kExClientEdge = 0x200;
} // namespace WidgetStyle
