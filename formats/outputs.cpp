#include "formats/outputs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>
#include <version>

#ifndef ROVENDA_NO_PNG
#include "picture/png_writer.h"
#endif
#include "picture/render.h"
#include "services/bits.h"

namespace rovenda {

namespace {

// A line of a trace or sound log, built in memory and written whole: formatting numbers
// through printf was most of what a traced run cost.
class Line {
public:
    Line& text(std::string_view s) {
        std::memcpy(end_, s.data(), s.size());
        end_ += s.size();
        return *this;
    }
    Line& count(std::uint64_t n) {
        *end_++ = ' ';
        end_ = std::to_chars(end_, buffer_.data() + buffer_.size(), n).ptr;
        return *this;
    }
    Line& integer(int n) {
        *end_++ = ' ';
        end_ = std::to_chars(end_, buffer_.data() + buffer_.size(), n).ptr;
        return *this;
    }
    Line& number(float v) {
        *end_++ = ' ';
        end_ = numberText(end_, v);
        return *this;
    }
    void write(std::FILE* out) {
        *end_++ = '\n';
        std::fwrite(buffer_.data(), 1, static_cast<std::size_t>(end_ - buffer_.data()), out);
    }

private:
    // The longest line: "launch", "step" and a count, or a tone, with seven numbers.
    std::array<char, 160> buffer_;
    char* end_ = buffer_.data();
};

// printf's own text, for the singles the exact path below leaves to it.
char* libraryNumberText(char* out, float v) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    // The same text as "%.9g" of the double, digit for digit, without printf's cost.
    return std::to_chars(out, out + maxNumberText, static_cast<double>(v),
                         std::chars_format::general, 9)
        .ptr;
#else
    // A standard library without to_chars for floating point: printf.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    const auto size = std::min(static_cast<std::size_t>(n > 0 ? n : 0), maxNumberText);
    std::memcpy(out, text, size);
    return out + size;
#endif
}

#if defined(__SIZEOF_INT128__)

// (A GNU extension, which -Wpedantic names unless it is marked so.)
__extension__ typedef unsigned __int128 Wide128;

constexpr std::uint32_t billion = 1'000'000'000;
// The decimal exponents the exact path takes: from 1e-23 up to, not including, 2^27.
constexpr int lowestExponent = -23;
constexpr int highestEstimate = 7;

// 10^k for k from 0 to 31 (10^31 times a significand of 24 bits stays below 2^128).
constexpr auto powersOfTen = [] {
    std::array<Wide128, 32> p{};
    p[0] = 1;
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
    return p;
}();

// "00" to "99".
constexpr auto digitPairs = [] {
    std::array<char, 200> p{};
    for (std::size_t i = 0; i < 100; ++i) {
        p[2 * i] = static_cast<char>('0' + i / 10);
        p[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return p;
}();

// Nine digits of `q` (100000000 to 999999999) at `out`: the first, then four pairs.
void nineDigits(char* out, std::uint32_t q) {
    out[0] = static_cast<char>('0' + q / 100'000'000);
    const std::uint32_t rest = q % 100'000'000;
    const std::uint32_t high = rest / 10'000, low = rest % 10'000;
    std::memcpy(out + 1, &digitPairs[2 * (high / 100)], 2);
    std::memcpy(out + 3, &digitPairs[2 * (high % 100)], 2);
    std::memcpy(out + 5, &digitPairs[2 * (low / 100)], 2);
    std::memcpy(out + 7, &digitPairs[2 * (low % 100)], 2);
}

#endif

}  // namespace

// "%.9g" worked out exactly in integers for the singles a trace is made of, about three
// times as fast as the library, which serves every precision. A normal single is m x 2^e
// with m below 2^24. A whole number below 2^27 has at most nine digits and prints as
// itself. Otherwise, with X the decimal exponent of |v|, its nine significant digits are
// |v| x 10^(8 - X) rounded to nearest with ties to even (as printf rounds the exact
// value); for |v| from 1e-23 up to 2^27 that is m x 10^k / 2^s with k from 0 to 31,
// whose product fits 128 bits, and the division by 2^s is a shift whose remainder decides
// the rounding exactly. Then the %g layout: fixed for X from -4 to 8 with the trailing
// zeros of the fraction dropped, the exponent form otherwise. Zeros, subnormals, the
// infinities, NaNs and the rest go to the library. Checked once against printf over all
// 2^32 bit patterns.
char* numberText(char* out, float v) {
#if defined(__SIZEOF_INT128__)
    const auto bits = bitCast<std::uint32_t>(v);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    const int binary = biased - 127;  // 2^binary <= |v| < 2^(binary + 1)
    // floor(binary x log10 2): X itself or one below it.
    int exponent = (binary * 78913) >> 18;
    if (biased == 0 || biased == 0xFF || exponent < lowestExponent || exponent > highestEstimate)
        return libraryNumberText(out, v);
    const std::uint32_t significand = (bits & 0x7FFFFF) | 0x800000;
    const int e = biased - 150;  // |v| = m x 2^e

    // A whole number (a score, a count, a place).
    if (e >= 0 || (e > -24 && (significand & ((std::uint32_t{1} << -e) - 1)) == 0)) {
        if ((bits >> 31) != 0) *out++ = '-';
        const std::uint32_t whole = e >= 0 ? significand << e : significand >> -e;
        return std::to_chars(out, out + maxNumberText, whole).ptr;
    }
    const Wide128 m = significand;

    std::uint32_t q = 0;
    for (;;) {
        const Wide128 scaled = m * powersOfTen[static_cast<std::size_t>(8 - exponent)];
        Wide128 whole = scaled >> -e;
        if (whole >= billion) {  // X is one more than the estimate
            ++exponent;
            continue;
        }
        const Wide128 rest = scaled & ((Wide128{1} << -e) - 1);
        const Wide128 half = Wide128{1} << (-e - 1);
        if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
        q = static_cast<std::uint32_t>(whole);
        break;
    }
    // Rounded up to the next power of ten. (No single this path takes lies that close below
    // one; the guard keeps the digits right whatever the range.)
    if (q == billion) {
        q = billion / 10;
        ++exponent;
    }

    char digits[9];
    nineDigits(digits, q);
    int kept = 9;
    while (digits[kept - 1] == '0') --kept;

    if ((bits >> 31) != 0) *out++ = '-';
    if (exponent >= 9 || exponent < -4) {
        *out++ = digits[0];
        if (kept > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, static_cast<std::size_t>(kept - 1));
            out += kept - 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        *out++ = static_cast<char>('0' + magnitude / 10);
        *out++ = static_cast<char>('0' + magnitude % 10);
    } else if (exponent >= 0) {
        const int whole = exponent + 1;
        std::memcpy(out, digits, static_cast<std::size_t>(whole));
        out += whole;
        if (kept > whole) {
            *out++ = '.';
            std::memcpy(out, digits + whole, static_cast<std::size_t>(kept - whole));
            out += kept - whole;
        }
    } else {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i) *out++ = '0';
        std::memcpy(out, digits, static_cast<std::size_t>(kept));
        out += kept;
    }
    return out;
#else
    return libraryNumberText(out, v);
#endif
}

void TraceWriter::gameStarted(const GameState& st) {
    Line line;
    line.text("game");
    for (float v : {st.skill, st.maxVelX, st.maxVelY, st.gravity}) line.number(v);
    line.write(out_);
}

void TraceWriter::ballLaunched(const GameState& st) {
    Line line;
    line.text("launch");
    for (float v : {st.ballNumber, st.ballX, st.ballY, st.velX, st.velY}) line.number(v);
    line.write(out_);
}

void TraceWriter::stepDone(const GameState& st, FlightOutcome outcome) {
    Line line;
    line.text("step").count(++steps_);
    for (float v : {st.ballX, st.ballY, st.velX, st.velY, st.spin, st.score, st.paddleLeft})
        line.number(v);
    line.text(" ").text(outcomeName(outcome)).write(out_);
}

void SoundLogWriter::tone(std::uint64_t reads, int frequency, float duration) {
    Line line;
    line.text("tone").count(reads).integer(frequency).number(duration).write(out_);
}

void SoundLogWriter::music(std::uint64_t reads, std::string_view text) {
    std::fprintf(out_, "music %llu %.*s\n", static_cast<unsigned long long>(reads),
                 static_cast<int>(text.size()), text.data());
}

void writeScreenText(std::FILE* out, const Screen& screen) {
    for (int row = 1; row <= Screen::rows; ++row) {
        for (int column = 1; column <= screen.columns(); ++column) {
            const char c = screen.cell(row, column);
            std::fputc(c == '\0' ? ' ' : c, out);
        }
        std::fputc('\n', out);
    }
}

bool writeScreenshot(std::FILE* out, const Screen& screen) {
    Frame frame;
    renderFrame(screen, frame);
#ifdef ROVENDA_NO_PNG
    // The options refuse --screenshot in a build without PNG.
    (void)out;
    return false;
#else
    return writePng(out, frame.width, frame.height, frame.pixels);
#endif
}

}  // namespace rovenda
