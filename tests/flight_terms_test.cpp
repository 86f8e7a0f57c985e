#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "game/flight_terms.h"
#include "tests/support/wide_cases.h"

namespace rovenda {
namespace {

using testing::bitsOf;

// The inputs of one of the four terms, and the term worked three ways.
struct Inputs {
    float a = 0, b = 0, c = 0, d = 0;
};

struct Term {
    const char* name;
    std::function<float(const Inputs&)> game;  // as the game works it
    std::function<bool(const Inputs&, float&)> fast;
    std::function<float(const Inputs&)> exact;  // in the Extended type
    std::function<float(const Inputs&)> doubleAlone;
#if LDBL_MANT_DIG == 64
    std::function<float(const Inputs&)> x87;
#endif
};

double w(float v) { return static_cast<double>(v); }

const Term velX {
    "prevVelX - spin * prevVelY * 0.05", [](const Inputs& i) { return spunVelX(i.a, i.b, i.c); },
        [](const Inputs& i, float& out) { return terms::spunVelXFast(i.a, i.b, i.c, out); },
        [](const Inputs& i) { return terms::spunVelXExact(i.a, i.b, i.c); },
        [](const Inputs& i) { return static_cast<float>(w(i.a) - w(i.b) * w(i.c) * w(0.05f)); },
#if LDBL_MANT_DIG == 64
        [](const Inputs& i) {
            using L = long double;
            return static_cast<float>(L{i.a} - L{i.b} * L{i.c} * L{0.05f});
        },
#endif
};

const Term velY {
    "spin * prevVelX * 0.05 + prevVelY + gravity",
        [](const Inputs& i) { return spunVelY(i.a, i.b, i.c, i.d); },
        [](const Inputs& i, float& out) { return terms::spunVelYFast(i.a, i.b, i.c, i.d, out); },
        [](const Inputs& i) { return terms::spunVelYExact(i.a, i.b, i.c, i.d); },
        [](const Inputs& i) {
            return static_cast<float>(w(i.a) * w(i.b) * w(0.05f) + w(i.c) + w(i.d));
        },
#if LDBL_MANT_DIG == 64
        [](const Inputs& i) {
            using L = long double;
            return static_cast<float>(L{i.a} * L{i.b} * L{0.05f} + L{i.c} + L{i.d});
        },
#endif
};

const Term returnVelX {
    "velY * hitOffset * skill * 5 + velX",
        [](const Inputs& i) { return returnedVelX(i.a, i.b, i.c, i.d); },
        [](const Inputs& i, float& out) {
            return terms::returnedVelXFast(i.a, i.b, i.c, i.d, out);
        },
        [](const Inputs& i) { return terms::returnedVelXExact(i.a, i.b, i.c, i.d); },
        [](const Inputs& i) { return static_cast<float>(w(i.a) * w(i.b) * w(i.c) * 5 + w(i.d)); },
#if LDBL_MANT_DIG == 64
        [](const Inputs& i) {
            using L = long double;
            return static_cast<float>(L{i.a} * L{i.b} * L{i.c} * 5 + L{i.d});
        },
#endif
};

const Term returnSpin {
    "spin * skill + hitOffset * skill", [](const Inputs& i) { return returnedSpin(i.a, i.b, i.c); },
        [](const Inputs& i, float& out) { return terms::returnedSpinFast(i.a, i.b, i.c, out); },
        [](const Inputs& i) { return terms::returnedSpinExact(i.a, i.b, i.c); },
        [](const Inputs& i) { return static_cast<float>(w(i.a) * w(i.b) + w(i.c) * w(i.b)); },
#if LDBL_MANT_DIG == 64
        [](const Inputs& i) {
            using L = long double;
            return static_cast<float>(L{i.a} * L{i.b} + L{i.c} * L{i.b});
        },
#endif
};

float uniform(std::mt19937_64& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

float skillOf(std::mt19937_64& rng) {
    const float entry = static_cast<float>(10 + rng() % 91) / 10;
    return entry / 10;
}

// Inputs of the sizes the game gives them: velocities within 12, spins within 3, the
// skills of entries 1 to 10, gravity a fifth of the skill, offsets within 1.
Inputs ordinary(const Term& t, std::mt19937_64& rng) {
    const float skill = skillOf(rng);
    if (&t == &velX) return {uniform(rng, -12, 12), uniform(rng, -3, 3), uniform(rng, -12, 12), 0};
    if (&t == &velY)
        return {uniform(rng, -3, 3), uniform(rng, -12, 12), uniform(rng, -12, 12), skill / 5};
    if (&t == &returnVelX)
        return {uniform(rng, -12, 12), uniform(rng, -1, 1), skill, uniform(rng, -12, 12)};
    return {uniform(rng, -3, 3), skill, uniform(rng, -1, 1), 0};
}

// Inputs built to put the result next to a halfway point between singles, where the
// roundings of double and of the extended precision part: a velocity that cancels the
// turn or the push all but for its last bits, or a sum that is a halfway point plus a
// tail too small for double.
Inputs hard(const Term& t, std::mt19937_64& rng) {
    Inputs i = ordinary(t, rng);
    const int nudge = static_cast<int>(rng() % 5) - 2;
    const auto near = [nudge](double v) {
        float f = static_cast<float>(v);
        for (int k = 0; k < nudge; ++k) f = std::nextafter(f, INFINITY);
        for (int k = 0; k > nudge; --k) f = std::nextafter(f, -INFINITY);
        return f;
    };
    if (&t == &velX) {
        i.a = near(w(i.b) * w(i.c) * w(0.05f));
    } else if (&t == &velY) {
        i.c = near(-(w(i.a) * w(i.b) * w(0.05f) + w(i.d)));
    } else if (&t == &returnVelX) {
        i.d = near(-(w(i.a) * w(i.b) * w(i.c) * 5));
    } else {
        // spin * skill exactly halfway between singles: two odd factors of 13 and 12 bits
        // whose product has 25; hitOffset * skill 2^-54 to 2^-64 of it.
        for (;;) {
            const auto s = static_cast<std::uint32_t>(rng() % 4096) * 2 + 4097;
            const auto k = static_cast<std::uint32_t>(rng() % 2048) * 2 + 2049;
            if (static_cast<std::uint64_t>(s) * k < (1u << 24)) continue;
            i.a = std::ldexp(static_cast<float>(s), -12 - static_cast<int>(rng() % 3));
            i.b = std::ldexp(static_cast<float>(k), -12 - static_cast<int>(rng() % 3));
            break;
        }
        i.c = std::ldexp(uniform(rng, 1, 2), -55 - static_cast<int>(rng() % 10));
        if (testing::coin(rng)) i.c = -i.c;
        if (testing::coin(rng)) i.a = -i.a;
    }
    return i;
}

const Term* const allTerms[] = {&velX, &velY, &returnVelX, &returnSpin};

struct Counts {
    int evaluations = 0, undecided = 0, doubleWrong = 0, mismatches = 0;
};

// Every evaluation: the game's answer is the exact one, and the double path, where it
// decides, gives it too.
Counts run(const Term& t, std::mt19937_64& rng, int n,
           Inputs (*make)(const Term&, std::mt19937_64&)) {
    Counts c;
    for (int k = 0; k < n; ++k) {
        const Inputs in = make(t, rng);
        const float exact = t.exact(in);
        float fast = 0;
        const bool decided = t.fast(in, fast);
        bool ok =
            bitsOf(t.game(in)) == bitsOf(exact) && (!decided || bitsOf(fast) == bitsOf(exact));
#if LDBL_MANT_DIG == 64
        ok = ok && bitsOf(t.x87(in)) == bitsOf(exact);
#endif
        ++c.evaluations;
        c.undecided += decided ? 0 : 1;
        c.doubleWrong += bitsOf(t.doubleAlone(in)) != bitsOf(exact) ? 1 : 0;
        if (!ok && ++c.mismatches <= 3)
            ADD_FAILURE() << t.name << std::hexfloat << " at " << in.a << ", " << in.b << ", "
                          << in.c << ", " << in.d << ": exact " << exact << ", game " << t.game(in);
    }
    return c;
}

TEST(FlightTerms, OrdinaryInputsAgreeWithTheExactRuleAndRarelyNeedIt) {
    std::mt19937_64 rng(1);
    for (const Term* t : allTerms) {
        SCOPED_TRACE(t->name);
        const Counts c = run(*t, rng, 1'000'000, ordinary);
        EXPECT_EQ(c.mismatches, 0);
        // The bound is about 2^-51 of the result against halfway points 2^-24 apart: the
        // exact path is for a handful in a million at most.
        EXPECT_LE(c.undecided, 20) << c.undecided << " of " << c.evaluations;
    }
}

// The search for inputs where double alone is wrong: it finds many, and the game gets
// every one of them right.
TEST(FlightTerms, InputsWhereDoubleAloneIsWrongComeOutRight) {
    std::mt19937_64 rng(2);
    for (const Term* t : allTerms) {
        SCOPED_TRACE(t->name);
        const Counts c = run(*t, rng, 300'000, hard);
        EXPECT_EQ(c.mismatches, 0);
        EXPECT_GE(c.doubleWrong, 100) << "the search found too few cases to show anything";
        std::printf("%s: double alone wrong %d times in %d, exact path %d times\n", t->name,
                    c.doubleWrong, c.evaluations, c.undecided);
        // Where double is wrong the double path must not have decided: it goes exact.
        EXPECT_GE(c.undecided, c.doubleWrong);
    }
}

// Over the whole range of singles (where the products still fit a double) the double path
// is as sound as on the game's values.
TEST(FlightTerms, AnySinglesAgreeWithTheExactRule) {
    std::mt19937_64 rng(3);
    const auto anySingles = [](const Term&, std::mt19937_64& r) {
        return Inputs{testing::randomSingle(r), testing::randomSingle(r), testing::randomSingle(r),
                      testing::randomSingle(r)};
    };
    for (const Term* t : allTerms) {
        SCOPED_TRACE(t->name);
        EXPECT_EQ(run(*t, rng, 200'000, anySingles).mismatches, 0);
    }
}

// The double path decides only when no halfway point between singles lies within the
// bound; the halfway points are taken from the binary layout of singles.
TEST(FlightTerms, DecidesOnlyClearOfEveryHalfwayPoint) {
    const double bound = 0x1p-40;
    struct Case {
        const char* what;
        double value;
        bool decides;
    };
    const Case cases[] = {
        {"a single", 1.5, true},
        {"halfway between 1 and its neighbour", 1 + 0x1p-24, false},
        {"the bound short of that", 1 + 0x1p-24 - 0x1.1p-40, true},
        {"within the bound below it", 1 + 0x1p-24 - 0x1p-41, false},
        {"within the bound above it", 1 + 0x1p-24 + 0x1p-41, false},
        // Below a power of two the singles are twice as dense: halfway is 2^-25 below 1.
        {"halfway below 1", 1 - 0x1p-25, false},
        {"within the bound above that", 1 - 0x1p-25 + 0x1p-41, false},
        {"clear above that", 1 - 0x1p-25 + 0x1.1p-40, true},
        {"halfway between subnormals", 0x3p-150, false},
        {"a subnormal", 0x3p-149, true},
        {"a result that rounds to zero", 0x1p-200, false},
        {"beyond the largest single", 0x1p128, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float out = 0;
        const double b = c.value < 0x1p-100 ? 0x1p-180 : bound;
        EXPECT_EQ(terms::roundsAlike(c.value, b, out), c.decides);
        if (c.decides) {
            EXPECT_EQ(bitsOf(out), bitsOf(static_cast<float>(c.value)));
        }
        EXPECT_EQ(terms::roundsAlike(-c.value, b, out), c.decides);
    }
    // A bound of 0 says the value is exact: it decides even halfway, to even.
    float out = 0;
    EXPECT_TRUE(terms::roundsAlike(1 + 0x1p-24, 0, out));
    EXPECT_EQ(out, 1.0f);
}

TEST(FlightTerms, TheCaseThatDoubleRoundingGetsWrongInBinary128) {
    // spin * skill is halfway between two singles and hitOffset * skill is 2^-68 of it:
    // the extended precision drops the tail and goes to the even single.
    EXPECT_EQ(bitsOf(returnedSpin(0x1.001p+0f, 0x1.001p-1f, 0x1p-67f)), bitsOf(0x1.002p-1f));
}

}  // namespace
}  // namespace rovenda
