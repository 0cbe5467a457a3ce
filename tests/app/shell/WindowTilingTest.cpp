// Window > Tile's places: a near-square grid of rows, each window at least
// its minimum where the area has room for that, and the whole area used. And
// Window > Cascade's.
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

struct TileCase
{
    const char* name;
    QRect area;
    std::vector<QSize> minimums;
    std::vector<QRect> tiles;
};

class WindowTiling : public testing::TestWithParam<TileCase>
{
};

TEST_P(WindowTiling, PlacesEachWindow)
{
    const TileCase& c = GetParam();
    EXPECT_EQ(TileRects(c.area, c.minimums), c.tiles);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowTiling,
    testing::Values(
        TileCase{"none", QRect(0, 0, 900, 600), {}, {}},
        TileCase{"one window fills the area", QRect(0, 0, 900, 600), {QSize(300, 200)}, {QRect(0, 0, 900, 600)}},
        // The minimums fit side by side: each gets its own and half of the rest.
        TileCase{"two, minimums that fit",
                 QRect(0, 0, 974, 622),
                 {QSize(589, 535), QSize(305, 128)},
                 {QRect(0, 0, 629, 622), QRect(629, 0, 345, 622)}},
        // They do not: the row is split evenly (the caller keeps the minimum).
        TileCase{"two, minimums too wide",
                 QRect(0, 0, 714, 622),
                 {QSize(589, 535), QSize(305, 128)},
                 {QRect(0, 0, 357, 622), QRect(357, 0, 357, 622)}},
        // Three: two columns, the last row one window across the area; the
        // odd pixel goes to the first.
        TileCase{"three",
                 QRect(10, 20, 801, 600),
                 {QSize(100, 400), QSize(100, 100), QSize(100, 100)},
                 {QRect(10, 20, 401, 450), QRect(411, 20, 400, 450), QRect(10, 470, 801, 150)}},
        // Five: three columns in two rows.
        TileCase{"five",
                 QRect(0, 0, 900, 600),
                 {QSize(10, 10), QSize(10, 10), QSize(10, 10), QSize(10, 10), QSize(10, 10)},
                 {QRect(0, 0, 300, 300), QRect(300, 0, 300, 300), QRect(600, 0, 300, 300), QRect(0, 300, 450, 300),
                  QRect(450, 300, 450, 300)}},
        // Rows too tall together: split evenly.
        TileCase{"rows too tall",
                 QRect(0, 0, 400, 300),
                 {QSize(10, 250), QSize(10, 10), QSize(10, 250)},
                 {QRect(0, 0, 200, 150), QRect(200, 0, 200, 150), QRect(0, 150, 400, 150)}}),
    CaseName());
} // namespace

// Window > Cascade's places and stacking order: each window a step lower
// than the one under it, so every title bar shows.
namespace
{
struct CascadeCase
{
    const char* name;
    QRect area;
    std::vector<QSize> preferred;
    std::vector<QSize> minimums;
    std::size_t active;
    // (window, place), bottom to top.
    std::vector<std::pair<std::size_t, QRect>> places;
};

class WindowCascade : public testing::TestWithParam<CascadeCase>
{
};

TEST_P(WindowCascade, PlacesAndStacksEachWindow)
{
    const CascadeCase& c = GetParam();
    std::vector<std::pair<std::size_t, QRect>> places;
    for (const CascadePlace& place : CascadePlaces(c.area, c.preferred, c.minimums, c.active, 30))
        places.emplace_back(place.window, place.rect);
    EXPECT_EQ(places, c.places);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowCascade,
    testing::Values(
        CascadeCase{"none", QRect(0, 0, 900, 600), {}, {}, 0, {}},
        // The active one last, on top; each at its preferred size, the last
        // one's cut to what is left of the area, never below its minimum.
        CascadeCase{
            "active last",
            QRect(10, 20, 900, 600),
            {QSize(400, 300), QSize(500, 580), QSize(880, 200)},
            {QSize(100, 100), QSize(100, 500), QSize(860, 100)},
            0,
            {{1, QRect(10, 20, 500, 580)}, {2, QRect(40, 50, 870, 200)}, {0, QRect(70, 80, 400, 300)}}},
        CascadeCase{"no window active",
                    QRect(0, 0, 900, 600),
                    {QSize(400, 300), QSize(400, 300)},
                    {QSize(100, 100), QSize(100, 100)},
                    5,
                    {{0, QRect(0, 0, 400, 300)}, {1, QRect(30, 30, 400, 300)}}},
        // The tall one would have to move up over the title bar before it:
        // the others go tallest first, the active one still last.
        CascadeCase{"the others tallest first",
                    QRect(0, 0, 900, 400),
                    {QSize(200, 50), QSize(200, 50), QSize(200, 50), QSize(200, 350)},
                    {QSize(200, 50), QSize(200, 50), QSize(200, 50), QSize(200, 350)},
                    0,
                    {{3, QRect(0, 0, 200, 350)},
                     {1, QRect(30, 30, 200, 50)},
                     {2, QRect(60, 60, 200, 50)},
                     {0, QRect(90, 90, 200, 50)}}},
        // The active one itself is too tall to go last: every window
        // tallest first.
        CascadeCase{"the active one too tall to go last",
                    QRect(0, 0, 900, 300),
                    {QSize(200, 250), QSize(200, 100), QSize(200, 100)},
                    {QSize(200, 250), QSize(200, 100), QSize(200, 100)},
                    0,
                    {{0, QRect(0, 0, 200, 250)}, {1, QRect(30, 30, 200, 100)}, {2, QRect(60, 60, 200, 100)}}},
        // No order leaves room: the active one on top, each at its minimum
        // inside the area, overlapping.
        CascadeCase{"too small for any order",
                    QRect(0, 0, 300, 200),
                    {QSize(250, 190), QSize(400, 300)},
                    {QSize(250, 190), QSize(280, 190)},
                    0,
                    {{1, QRect(0, 0, 300, 200)}, {0, QRect(30, 10, 250, 190)}}}),
    CaseName());
} // namespace
