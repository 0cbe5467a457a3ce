// Window > Tile's places: a grid of rows in which each window has the size it
// needs, the whole area used. And Window > Cascade's.
#include "app/shell/WindowTiling.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A case's name as a test's: its letters and digits, '_' for the rest.
struct CaseName
{
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    }
};

// (window, place), bottom to top.
using Places = std::vector<std::pair<std::size_t, QRect>>;

Places Listed(const std::vector<ArrangedPlace>& arranged)
{
    Places places;
    for (const ArrangedPlace& place : arranged)
        places.emplace_back(place.window, place.rect);
    return places;
}

// The windows' sizes and the active one in an area, and their places.
struct ArrangeCase
{
    const char* name;
    QRect area;
    std::vector<QSize> needs;
    std::size_t active;
    Places places;
};

class WindowTiling : public testing::TestWithParam<ArrangeCase>
{
};

TEST_P(WindowTiling, PlacesAndStacksEachWindow)
{
    const ArrangeCase& c = GetParam();
    EXPECT_EQ(Listed(TilePlaces(c.area, c.needs, c.active)), c.places);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowTiling,
    testing::Values(
        ArrangeCase{"none", QRect(0, 0, 900, 600), {}, 0, {}},
        ArrangeCase{"one window fills the area",
                 QRect(0, 0, 900, 600),
                 {QSize(300, 200)},
                 0,
                 {{0, QRect(0, 0, 900, 600)}}},
        // Side by side: each gets what it needs and half of the rest; the
        // active one first and stacked last.
        ArrangeCase{"two that fit",
                 QRect(0, 0, 974, 622),
                 {QSize(589, 535), QSize(305, 128)},
                 0,
                 {{1, QRect(629, 0, 345, 622)}, {0, QRect(0, 0, 629, 622)}}},
        ArrangeCase{"two that fit, the second active",
                 QRect(0, 0, 974, 622),
                 {QSize(589, 535), QSize(305, 128)},
                 1,
                 {{0, QRect(345, 0, 629, 622)}, {1, QRect(0, 0, 345, 622)}}},
        // Three: two columns, the last row one window across the area; the
        // odd pixel goes to the first.
        ArrangeCase{
            "three",
            QRect(10, 20, 801, 600),
            {QSize(100, 400), QSize(100, 100), QSize(100, 100)},
            0,
            {{2, QRect(10, 470, 801, 150)}, {1, QRect(411, 20, 400, 450)}, {0, QRect(10, 20, 401, 450)}}},
        // The square grid is too tall for them: one row is not.
        ArrangeCase{"one row where the square grid is too tall",
                 QRect(0, 0, 900, 300),
                 {QSize(250, 200), QSize(250, 200), QSize(250, 200)},
                 0,
                 {{2, QRect(600, 0, 300, 300)}, {1, QRect(300, 0, 300, 300)}, {0, QRect(0, 0, 300, 300)}}},
        // Too wide for two columns or one row: one column.
        ArrangeCase{"one column where rows are too wide",
                 QRect(0, 0, 500, 900),
                 {QSize(300, 200), QSize(300, 200), QSize(300, 200)},
                 0,
                 {{2, QRect(0, 600, 500, 300)}, {1, QRect(0, 300, 500, 300)}, {0, QRect(0, 0, 500, 300)}}},
        // No grid holds them at their sizes: nothing (they are cascaded).
        ArrangeCase{
            "none fits", QRect(0, 0, 1000, 500), {QSize(600, 400), QSize(500, 450), QSize(400, 520)}, 1, {}},
        ArrangeCase{"a window alone larger than the area", QRect(0, 0, 400, 300), {QSize(500, 200)}, 0, {}}),
    CaseName());
} // namespace

// Window > Cascade's places and stacking order: each window a step lower
// than the one under it, so every title bar shows, the active one on top.
namespace
{
class WindowCascade : public testing::TestWithParam<ArrangeCase>
{
};

TEST_P(WindowCascade, PlacesAndStacksEachWindow)
{
    const ArrangeCase& c = GetParam();
    EXPECT_EQ(Listed(CascadePlaces(c.area, c.needs, c.active, 30)), c.places);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowCascade,
    testing::Values(
        ArrangeCase{"none", QRect(0, 0, 900, 600), {}, 0, {}},
        // The active one last, on top; each at its size, moved back where it
        // would end past the area.
        ArrangeCase{
            "active last",
            QRect(10, 20, 900, 600),
            {QSize(400, 300), QSize(500, 580), QSize(880, 200)},
            0,
            {{1, QRect(10, 20, 500, 580)}, {2, QRect(30, 50, 880, 200)}, {0, QRect(70, 80, 400, 300)}}},
        ArrangeCase{"no window active",
                    QRect(0, 0, 900, 600),
                    {QSize(400, 300), QSize(400, 300)},
                    5,
                    {{0, QRect(0, 0, 400, 300)}, {1, QRect(30, 30, 400, 300)}}},
        // The tall one would have to move up over the title bar before it:
        // the others go tallest first, the active one still last.
        ArrangeCase{"the others tallest first",
                    QRect(0, 0, 900, 400),
                    {QSize(200, 50), QSize(200, 50), QSize(200, 50), QSize(200, 350)},
                    0,
                    {{3, QRect(0, 0, 200, 350)},
                     {1, QRect(30, 30, 200, 50)},
                     {2, QRect(60, 60, 200, 50)},
                     {0, QRect(90, 90, 200, 50)}}},
        // The active one is too tall to go a step below the others: still
        // last, whole, in the bottom right corner; the others keep their
        // places in the cascade.
        ArrangeCase{
            "the active one too tall to go last",
            QRect(0, 0, 900, 300),
            {QSize(200, 250), QSize(200, 100), QSize(200, 100)},
            0,
            {{1, QRect(0, 0, 200, 100)}, {2, QRect(30, 30, 200, 100)}, {0, QRect(700, 50, 200, 250)}}},
        // Windows larger than the area keep their size from its top left
        // corner (the area scrolls); the active one still on top and whole.
        ArrangeCase{"larger than the area",
                    QRect(0, 0, 300, 200),
                    {QSize(250, 190), QSize(400, 300)},
                    0,
                    {{1, QRect(0, 0, 400, 300)}, {0, QRect(50, 10, 250, 190)}}}),
    CaseName());
} // namespace
