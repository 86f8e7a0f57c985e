#include "formats/outputs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>
#include <version>

#ifndef ROVENDA_NO_PNG
#include "formats/png_writer.h"
#endif
#include "formats/render.h"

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

}  // namespace

char* numberText(char* out, float v) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    // The same text as "%.9g" of the double, digit for digit (tests prove it over millions
    // of singles), without printf's cost.
    return std::to_chars(out, out + maxNumberText, static_cast<double>(v),
                         std::chars_format::general, 9)
        .ptr;
#else
    // A standard library without to_chars for floating point (the web build's): printf.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    const auto size = std::min(static_cast<std::size_t>(n > 0 ? n : 0), maxNumberText);
    std::memcpy(out, text, size);
    return out + size;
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
    std::vector<std::uint8_t> rgb;
    rgb.reserve(frame.pixels.size() * 3);
    for (std::uint32_t p : frame.pixels) {
        rgb.push_back(static_cast<std::uint8_t>(p >> 16));
        rgb.push_back(static_cast<std::uint8_t>(p >> 8));
        rgb.push_back(static_cast<std::uint8_t>(p));
    }
#ifdef ROVENDA_NO_PNG
    // The options refuse --screenshot in a build without PNG.
    (void)out;
    return false;
#else
    return writePng(out, frame.width, frame.height, rgb);
#endif
}

}  // namespace rovenda
