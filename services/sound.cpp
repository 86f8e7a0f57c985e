/*
 * Turns tone calls and music strings into entries of the machine's sound queue and makes the
 * program wait where the services must. A music string is parsed whole into items, then each note
 * becomes a sounding entry and, as a rule, a short silence. Both services share the foreground
 * flag in m.music: a foreground tone waits before it is queued, a foreground string after its
 * notes are. The waits hand control to the host until entries have left the queue.
 */
#include "services/sound.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>

#include "services/errors.h"

namespace rovenda {

namespace {

constexpr std::array<int, 12> octaveSix = {4186, 4435, 4699, 4978, 5274, 5588,
                                           5920, 6272, 6645, 7040, 7459, 7902};
constexpr int unitsPerTick = 22;

// Semitone of each note letter A to G within its octave, counted from C.
constexpr std::array<int, 7> letterSemitone = {9, 11, 0, 2, 4, 5, 7};

// Loops until the host's wait has let an entry leave, since push() refuses one when the queue is
// full.
void waitForRoom(Machine& m) {
    while (m.sound.full()) m.host.waitForSound(m.screen, m.keyboard);
}

void queue(Machine& m, SoundEntry entry) {
    waitForRoom(m);
    m.sound.push(entry);
}

// One step of a music text: a mode change or a note.
struct MusicItem {
    enum Kind { foreground, background, note } kind;
    int semitone = 0;  // may run one below 0 or one past 11 with a flat or sharp
    int length = 0;    // 0: the default length
};

std::vector<MusicItem> parseMusic(std::string_view text) {
    std::vector<MusicItem> items;
    std::size_t i = 0;
    // Skips blanks by moving i itself, so a following ++i consumes the character just returned.
    // The letter comes back in upper case, and '\0' marks the end of the text.
    auto peek = [&]() -> char {
        while (i < text.size() && text[i] == ' ') ++i;
        return i < text.size()
                   ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])))
                   : '\0';
    };
    while (peek() != '\0') {
        const char c = peek();
        ++i;
        if (c == 'M') {
            const char mode = peek();
            ++i;
            if (mode == 'F')
                items.push_back({MusicItem::foreground});
            else if (mode == 'B')
                items.push_back({MusicItem::background});
            else
                illegalCall();
        } else if (c >= 'A' && c <= 'G') {
            MusicItem item{MusicItem::note};
            item.semitone = letterSemitone[static_cast<std::size_t>(c - 'A')];
            const char accidental = peek();
            if (accidental == '#' || accidental == '+') {
                ++item.semitone;
                ++i;
            } else if (accidental == '-') {
                --item.semitone;
                ++i;
            }
            if (std::isdigit(static_cast<unsigned char>(peek()))) {
                int length = 0;
                // Reads the text directly, not through peek(), so a blank ends the number: "C1 6"
                // gives length 1, and the 6 is then an illegal call.
                while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
                    length = length * 10 + (text[i] - '0');
                    // Checked after each digit, so a long run of digits cannot overflow the int.
                    if (length > 64) illegalCall();
                    ++i;
                }
                // An explicit 0 is refused here, because 0 in an item stands for the default
                // length.
                if (length < 1) illegalCall();
                item.length = length;
            }
            items.push_back(item);
        } else {
            illegalCall();
        }
    }
    return items;
}

}  // namespace

int noteFrequency(int note, int octave) {
    int f = octaveSix[static_cast<std::size_t>(note)];
    // Each octave down halves the frequency, rounding a half up: C goes 4186, 2093, 1047, 524, 262
    // from octave 6 to octave 2.
    for (int o = 6; o > octave; --o) f = (f + 1) / 2;
    return f;
}

// Length 4 at tempo 120 gives 96000 / 480 = 200 units.
int noteUnits(int length, int tempo) { return 96000 / (tempo * length); }

void tone(Machine& m, int frequency, float duration) {
    m.events.tone(m.keyboard.readsMade(), frequency, duration);
    if (duration == 0) {
        m.sound.clear();
        return;
    }
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(duration > 0 && duration <= 65535)) illegalCall();
    if (frequency != 0 && (frequency < 37 || frequency > 32767)) illegalCall();
    const long units = std::lrint(static_cast<double>(duration) * unitsPerTick);
    // A duration that rounds to no units queues nothing: 0.02 ticks make 0.44 units, so 0.
    if (units == 0) return;
    if (m.music.foreground) waitForQueue(m);
    queue(m, {frequency, static_cast<std::uint32_t>(units)});
}

void playMusic(Machine& m, std::string_view text) {
    m.events.music(m.keyboard.readsMade(), text);
    const std::vector<MusicItem> items = parseMusic(text);
    for (const MusicItem& item : items) {
        switch (item.kind) {
        case MusicItem::foreground: m.music.foreground = true; break;
        case MusicItem::background: m.music.foreground = false; break;
        case MusicItem::note: {
            int semitone = item.semitone;
            int octave = m.music.octave;
            // A flat C becomes B of the octave below, and a sharp B becomes C of the octave above.
            if (semitone < 0) {
                semitone += 12;
                --octave;
            } else if (semitone > 11) {
                semitone -= 12;
                ++octave;
            }
            // Outside the seven octaves a sharp or flat has no note to name.
            if (octave < 0 || octave > 6) illegalCall();
            const int total =
                noteUnits(item.length != 0 ? item.length : m.music.length, m.music.tempo);
            // A note sounds for seven eighths of its time: 200 units split into 175 of tone and 25
            // of silence. A total of 1 keeps its single unit and gets no gap.
            const int sounding = std::max(total * 7 / 8, 1);
            queue(m, {noteFrequency(semitone, octave), static_cast<std::uint32_t>(sounding)});
            if (total > sounding) queue(m, {0, static_cast<std::uint32_t>(total - sounding)});
            break;
        }
        }
    }
    if (m.music.foreground) waitForQueue(m);
}

void waitForQueue(Machine& m) {
    while (!m.sound.nearlyPlayedOut()) m.host.waitForSound(m.screen, m.keyboard);
}

void resetSound(Machine& m) {
    m.sound.clear();
    m.music = MusicState{};
}

}  // namespace rovenda
