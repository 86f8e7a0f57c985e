#include "hosts/core/synth.h"

#include <cmath>
#include <numbers>

namespace rovenda {

namespace {

// The PolyBLEP correction of a unit step at phase 0, for a phase t (in periods) and a
// phase increment dt: it smooths each edge of the naive square over one sample either
// side, which takes away nearly all of the aliasing of its harmonics above Nyquist.
double polyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

}  // namespace

SquareSynth::SquareSynth(int sampleRate, double volume)
    : rate_(sampleRate), amplitude_(volume * 32767) {}

void SquareSynth::render(SoundQueue& queue, std::int16_t* out, int count) {
    out_ = out;
    left_ = count;
    queue.play(static_cast<double>(count) / rate_,
               [this](int frequency, double seconds) { emit(frequency, seconds); });
    // Rounding of the stretches may leave the last sample of the buffer unwritten.
    while (left_ > 0) {
        *out_++ = 0;
        --left_;
    }
}

void SquareSynth::emit(int frequency, double seconds) {
    const double exact = seconds * rate_ + carry_;
    long n = static_cast<long>(std::floor(exact));
    carry_ = exact - static_cast<double>(n);
    if (n > left_) n = left_;
    for (long i = 0; i < n; ++i) *out_++ = static_cast<std::int16_t>(std::lrint(sample(frequency)));
    left_ -= static_cast<int>(n);
}

double SquareSynth::sample(int frequency) {
    if (frequency <= 0) return 0;  // a silence, or the speaker off
    const double dt = static_cast<double>(frequency) / rate_;
    double value = 0;
    if (dt < 1.0 / 6) {
        value = phase_ < 0.5 ? 1.0 : -1.0;
        value += polyBlep(phase_, dt);
        value -= polyBlep(std::fmod(phase_ + 0.5, 1.0), dt);
    } else if (dt < 0.5) {
        // The third harmonic is past Nyquist: the band-limited square is its fundamental.
        value = 4 / std::numbers::pi * std::sin(2 * std::numbers::pi * phase_);
    }
    // At Nyquist and above nothing of the tone can be played (nor heard).
    phase_ += dt;
    phase_ -= std::floor(phase_);
    return value * amplitude_;
}

}  // namespace rovenda
