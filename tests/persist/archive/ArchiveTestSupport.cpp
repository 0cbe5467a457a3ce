#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

BOOST_CLASS_EXPORT_IMPLEMENT(zyn::test::Shape)
BOOST_CLASS_EXPORT_IMPLEMENT(zyn::test::Circle)

namespace zyn::test
{
std::string NormaliseXml(const std::string& text)
{
    std::string result;
    std::size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == '>')
        {
            result += '>';
            std::size_t j = i + 1;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r'))
                ++j;
            if (j == text.size() || text[j] == '<')
                i = j;
            else
                ++i;
            continue;
        }
        result += text[i++];
    }
    return result;
}

Sample MakeSample()
{
    Sample s;
    s.count = -42;
    s.flags = 0xFFFFFFFFu;
    s.byte = 200;
    s.numbers = {0.1, -0.0, 5e-324, std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                 std::numeric_limits<double>::signaling_NaN(), 1.7976931348623157e308, 1.0 / 3.0};
    s.text = "  a <b> & \"c\" \r\n\xC3\xA9 ";
    s.list = {1, 2, 3};
    auto circle = std::make_unique<Circle>();
    circle->label = "round";
    circle->radius = 2.5;
    s.shape = std::move(circle);
    return s;
}

namespace
{
// What a stored double should come back as: zeros and denormals become 0.
void ExpectSameDouble(double written, double read)
{
    if (std::isnan(written))
    {
        ASSERT_TRUE(std::isnan(read));
        const bool quiet = (std::bit_cast<std::uint64_t>(written) >> 51) & 1;
        EXPECT_EQ(quiet, static_cast<bool>((std::bit_cast<std::uint64_t>(read) >> 51) & 1));
    }
    else if (written == 0 || std::fpclassify(written) == FP_SUBNORMAL)
        EXPECT_EQ(0.0, read);
    else
        EXPECT_EQ(written, read);
}
} // namespace

void ExpectSameSample(const Sample& expected, const Sample& actual)
{
    EXPECT_EQ(expected.count, actual.count);
    EXPECT_EQ(expected.flags, actual.flags);
    EXPECT_EQ(expected.byte, actual.byte);
    ASSERT_EQ(expected.numbers.size(), actual.numbers.size());
    for (std::size_t i = 0; i < expected.numbers.size(); ++i)
        ExpectSameDouble(expected.numbers[i], actual.numbers[i]);
    EXPECT_EQ(expected.text, actual.text);
    EXPECT_EQ(expected.list, actual.list);
    ASSERT_NE(nullptr, actual.shape);
    const auto* circle = dynamic_cast<const Circle*>(actual.shape.get());
    ASSERT_NE(nullptr, circle);
    EXPECT_EQ("round", circle->label);
    EXPECT_EQ(2.5, circle->radius);
}
} // namespace zyn::test
