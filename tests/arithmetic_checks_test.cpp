#include <gtest/gtest.h>

#include <cfenv>
#include <string>

#include "game/arithmetic_checks.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace rovenda {
namespace {

TEST(ArithmeticChecks, ThisMachineKeepsWhatTheGameReliesOn) {
    EXPECT_EQ(arithmeticFault(), nullptr);
}

TEST(ArithmeticChecks, AnotherRoundingModeIsRefused) {
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const char* fault = arithmeticFault();
    std::fesetround(FE_TONEAREST);
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(std::string(fault), "floating point does not round to nearest");
}

#if defined(__SSE__) || defined(__x86_64__)
// What a library built with fast-math switches on when it is loaded.
TEST(ArithmeticChecks, SubnormalsFlushedToZeroAreRefused) {
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u);  // flush to zero, and denormals are zero
    const char* fault = arithmeticFault();
    _mm_setcsr(saved);
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(std::string(fault), "subnormal singles are flushed to zero");
}
#endif

}  // namespace
}  // namespace rovenda
