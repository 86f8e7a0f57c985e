#include "formats/outputs.h"

#include <vector>

#ifndef ROVENDA_NO_PNG
#include "formats/png_writer.h"
#endif
#include "formats/render.h"

namespace rovenda {

namespace {

// %.9g gives back the exact single; whole numbers print as integers that way too.
void putNumber(std::FILE* out, float v) { std::fprintf(out, " %.9g", static_cast<double>(v)); }

}  // namespace

void TraceWriter::gameStarted(const GameState& st) {
    std::fputs("game", out_);
    for (float v : {st.skill, st.maxVelX, st.maxVelY, st.gravity}) putNumber(out_, v);
    std::fputc('\n', out_);
}

void TraceWriter::ballLaunched(const GameState& st) {
    std::fputs("launch", out_);
    for (float v : {st.ballNumber, st.ballX, st.ballY, st.velX, st.velY}) putNumber(out_, v);
    std::fputc('\n', out_);
}

void TraceWriter::stepDone(const GameState& st, FlightOutcome outcome) {
    std::fprintf(out_, "step %llu", static_cast<unsigned long long>(++steps_));
    for (float v : {st.ballX, st.ballY, st.velX, st.velY, st.spin, st.score, st.paddleLeft})
        putNumber(out_, v);
    std::fprintf(out_, " %s\n", outcomeName(outcome));
}

void SoundLogWriter::tone(std::uint64_t reads, int frequency, float duration) {
    std::fprintf(out_, "tone %llu %d", static_cast<unsigned long long>(reads), frequency);
    putNumber(out_, duration);
    std::fputc('\n', out_);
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
