#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/outputs.h"

namespace rovenda {
namespace {

// What traces and sound logs have always written for a number: printf's text, a NaN with
// its sign as glibc writes it (the printf of Windows' C runtime leaves the sign out).
std::string printfText(float v) {
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

std::string fastText(float v) {
    char text[maxNumberText];
    return {text, numberText(text, v)};
}

// Every single of the list gets the same text as printf's, or the first few that do not
// are named.
void expectSameText(const std::vector<float>& values) {
    int wrong = 0;
    for (const float v : values) {
        const std::string expected = printfText(v);
        const std::string got = fastText(v);
        if (got == expected) continue;
        ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint32_t>(v) << ": \"" << got
                      << "\", printf gives \"" << expected << "\"";
        if (++wrong == 10) return;
    }
}

TEST(NumberText, TheSameAsPrintfOverMillionsOfRandomSingles) {
    // Bit patterns drawn evenly: every exponent, both signs, subnormals, infinities and
    // NaNs among them.
    std::mt19937 random(20261224);
    std::vector<float> values(3'000'000);
    for (float& v : values) v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    expectSameText(values);
}

TEST(NumberText, TheSameAsPrintfForTheGamesKindsOfNumbers) {
    std::vector<float> values;
    // Whole numbers (scores, counts, positions), halves and quarters, both signs.
    for (int i = -70000; i <= 70000; ++i) {
        values.push_back(static_cast<float>(i));
        values.push_back(static_cast<float>(i) / 4);
    }
    // Decimal fractions as the skill entries and the flight's constants give them.
    for (int i = 0; i <= 100000; ++i) values.push_back(static_cast<float>(i) / 1000);
    // Around every power of ten (where the digits roll over and where the text turns from
    // fixed to exponent form, below 1e-4 and from 1e9 on), a few singles either side.
    for (int e = -45; e <= 38; ++e) {
        float p = std::pow(10.0f, static_cast<float>(e));
        for (int k = 0; k < 8; ++k) p = std::nextafter(p, 0.0f);
        for (int k = 0; k < 16; ++k) {
            values.push_back(p);
            values.push_back(-p);
            p = std::nextafter(p, std::numeric_limits<float>::infinity());
        }
    }
    for (const float v :
         {0.0f, -0.0f, std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
          std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), 0.9999f, 0.05f, 19.99f, 3.99f, 1e-5f,
          123456789.0f, 999999999.0f})
        values.push_back(v);
    expectSameText(values);
}

TEST(NumberText, ATenthDigitOfExactlyFiveRoundsToTheEvenNinth) {
    // Singles whose exact value has ten significant digits, the last a 5: halfway between
    // two nine-digit texts.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1000000.625f, "1000000.62"},    // 8000005 / 8
        {1000000.875f, "1000000.88"},    // 8000007 / 8
        {-1000001.125f, "-1000001.12"},  // 8000009 / 8
        {2097152.25f, "2097152.25"},     // nine digits: nothing to round
    };
    for (const auto& c : cases) EXPECT_EQ(fastText(c.value), c.text) << c.text;
}

TEST(NumberText, FitsItsRoomForTheLongestTexts) {
    for (const float v : {-1.17549435e-38f, -3.40282347e+38f, -1.40129846e-45f, -1.23456791e-05f}) {
        EXPECT_LE(fastText(v).size(), maxNumberText);
        EXPECT_EQ(fastText(v), printfText(v));
    }
}

}  // namespace
}  // namespace rovenda
