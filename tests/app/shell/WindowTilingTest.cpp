// Window > Tile's places: a near-square grid of rows, each window at least
// its minimum where the area has room for that, and the whole area used.
#include "app/shell/WindowTiling.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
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
    [](const testing::TestParamInfo<TileCase>& info)
    {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });
} // namespace
