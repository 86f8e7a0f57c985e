/* The plain C model of the game (see c_model.h). Sounds are left out (a headless run plays
 * them out at once and they take no keyboard reads); the drawing the game does on every
 * step (the sprites, the bricks, the score) is done into a screen of bytes. */
#include "c_model.h"

#include <math.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

/* Intermediate results are carried in long double and rounded to float only where `single` is
   called. Where that rounding happens is part of the arithmetic: moving or merging a `single` can
   change the steps that follow. */
typedef long double W;

#define KEY_CAPACITY 15
#define FIELD_TOP 8.0f
#define FIELD_BOTTOM 188.0f
#define FIELD_LEFT 8.0f
#define FIELD_RIGHT 308.0f
#define ROW_HEIGHT 8.0f
#define BRICK_WIDTH 15.0f
#define BRICK_TOP 40.0f
#define WALL_WORTH 6800.0f

enum { KEEP, LOST, WON };
/* These start at 1 because setjmp itself returns 0 on its direct return, which cmodel_run takes as
   the sign to start a game. */
enum { END_EXIT = 1, END_RESTART, END_ERROR };

/* What outlives a game: the place in the recording, the keyboard buffer, the random state and the
   step count carry over a restart. `keys` is a ring of `count` codes starting at `first`. */
struct model {
    const struct cmodel_recording* rec;
    size_t next_key, next_time;
    uint64_t reads;
    int keys[KEY_CAPACITY];
    int first, count;
    uint32_t random;
    unsigned char px[200][320];
    FILE* trace;
    unsigned long long steps;
    char* entry; /* the number prompt's entry, and its room */
    size_t entry_room;
    /* Where read_key, to_pixel and others jump to end the run from any call depth; valid only
       while cmodel_run is active. */
    jmp_buf end;
};

/* What belongs to one game; run_game clears it at each start. The names with a leading p, except
   the paddle's, hold the value before the current step. */
struct state {
    int key_right, key_left, key_serve, key_noise;
    float skill, max_vx, max_vy, gravity, boost, noise_on;
    float score, ball_number, x, y, vx, vy, spin, row, col;
    float px, py, prow, pcol, pvx, pvy, hit_offset;
    float paddle_left, paddle_right, paddle_y, prev_paddle_left;
    int last_key;
    /* A brick's worth, positive while it stands and negated when knocked out, so a rebuild can
       restore it. The rows are worth 10, 60, 110 and 160, and 20 of each make 6800, which is
       WALL_WORTH. */
    float bricks[4][20];
    unsigned char ball[5][5];
    unsigned char paddle[21];
};

static float single(W v) { return (float)v; }

/* --- Keyboard, clock, random numbers --------------------------------------------------- */

static int read_key(struct model* m) {
    const struct cmodel_recording* r = m->rec;
    /* The run ends by count of reads, so each call to read_key matters: one more or one fewer
       shifts the keys that follow against the game. */
    if (m->reads >= r->end) longjmp(m->end, END_EXIT);
    /* Keys due by this read enter the buffer before it is looked at. A key that finds the buffer
       full is dropped, yet still passed over in the recording. */
    while (m->next_key < r->key_count && r->keys[m->next_key].read <= m->reads) {
        if (m->count < KEY_CAPACITY) {
            m->keys[(m->first + m->count) % KEY_CAPACITY] = r->keys[m->next_key].code;
            ++m->count;
        }
        ++m->next_key;
    }
    ++m->reads;
    /* An empty buffer gives 0 without waiting, and the read has been counted all the same. */
    if (m->count == 0) return 0;
    const int key = m->keys[m->first];
    m->first = (m->first + 1) % KEY_CAPACITY;
    --m->count;
    return key;
}

static int wait_key(struct model* m) {
    int k;
    while ((k = read_key(m)) == 0) {}
    return k;
}

static float next_random(struct model* m) {
    /* Wrapping at 32 bits does no harm, since only the low 24 bits are kept. Those fit a float
       exactly, so the result is at least 0 and below 1. */
    m->random = (m->random * 16598013u + 12820163u) & 0xFFFFFFu;
    return (float)m->random / 16777216.0f;
}

static W draw(struct model* m) { return next_random(m); }

static void seed_from_clock(struct model* m) {
    /* Each game start uses up one recorded time, so a restart needs another; running out ends the
       run as an error. */
    if (m->next_time >= m->rec->time_count) longjmp(m->end, END_ERROR);
    /* Rounds hundredths to the nearest second: 4550 becomes 46. */
    const int32_t seconds = (m->rec->times[m->next_time++] + 50) / 100;
    /* The seconds of the "HH:MM:SS" text, as a number. */
    const double v = (float)(seconds % 60);
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    /* Folds the upper half of the double's bits into 16 and puts them above the low byte, which
       keeps its earlier value. For 30 seconds the double begins 0x403E0000, so a state of 0x050000
       becomes 0x403E00. */
    const uint32_t mixed = (uint32_t)(((bits >> 48) ^ (bits >> 32)) & 0xFFFF);
    m->random = (m->random & 0xFFu) | (mixed << 8);
}

/* --- The number prompt ------------------------------------------------------------------ */

static int parse_prefixed(const char* s, size_t n, size_t* used, float* value) {
    if (n < 2) return 0;
    int base;
    if (s[1] == 'H' || s[1] == 'h')
        base = 16;
    else if (s[1] == 'O' || s[1] == 'o')
        base = 8;
    else
        return 0;
    size_t i = 2;
    unsigned long v = 0;
    for (; i < n; ++i) {
        int d;
        const char c = s[i];
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        if (d >= base) break;
        v = v * (unsigned long)base + (unsigned long)d;
        /* Checked at each digit, so `v` cannot overflow. The value is a 16-bit one, negative from
           0x8000 on: &HFFFF gives -1 and &H10000 is refused. */
        if (v > 0xFFFF) return 0;
    }
    if (i == 2) return 0;
    *value = (float)(v >= 0x8000 ? (long)v - 0x10000 : (long)v);
    *used = i;
    return 1;
}

/* An entry: blanks, then a number that ends it (nothing may follow, a blank neither). */
static int parse_entry(const char* s, size_t n, float* value) {
    size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    /* An empty entry counts as 0 and returns before `s` is read, which matters because the buffer
       may still be null. run_game then finds 0 out of range and asks again. */
    if (i == n) {
        *value = 0;
        return 1;
    }
    s += i;
    n -= i;
    size_t used = 0;
    if (s[0] == '&') {
        if (!parse_prefixed(s, n, &used, value)) return 0;
    } else {
        /* strtof gets a rebuilt copy holding only sign, digits, point and exponent, so forms it
           would otherwise accept, such as "inf" or hexadecimal, never reach it. A D exponent is
           written as 'e'. */
        char* normal = malloc(n + 3);
        if (normal == NULL) return 0;
        size_t k = 0, j = 0, digits = 0;
        if (s[j] == '+' || s[j] == '-') normal[k++] = s[j++];
        while (j < n && s[j] >= '0' && s[j] <= '9') normal[k++] = s[j++], ++digits;
        if (j < n && s[j] == '.') {
            normal[k++] = s[j++];
            while (j < n && s[j] >= '0' && s[j] <= '9') normal[k++] = s[j++], ++digits;
        }
        if (digits == 0) {
            free(normal);
            return 0;
        }
        if (j < n && strchr("EeDd", s[j]) != NULL) {
            /* The exponent is built beyond `k` and kept only if digits follow. "5E" therefore
               stops after the 5, and the check for leftover characters refuses it. */
            size_t e = j + 1, ek = k;
            normal[ek++] = 'e';
            if (e < n && (s[e] == '+' || s[e] == '-')) normal[ek++] = s[e++];
            const size_t first = e;
            while (e < n && s[e] >= '0' && s[e] <= '9') normal[ek++] = s[e++];
            if (e > first) {
                k = ek;
                j = e;
            }
        }
        normal[k] = '\0';
        *value = strtof(normal, NULL);
        free(normal);
        if (isinf(*value)) return 0;
        used = j;
    }
    return used == n;
}

static float read_number(struct model* m) {
    for (;;) {
        /* The whole entry is kept: it never holds more than the keys typed. */
        size_t n = 0;
        for (;;) {
            const int key = read_key(m);
            /* A code holds its length from bit 16 up, its first byte in bits 8 to 15 and its
               second in the low byte. Two-byte keys are ignored here, and so is the 0 of an empty
               read. */
            if ((key >> 16) != 1) continue;
            const unsigned char c = (unsigned char)(key >> 8);
            if (c == 0x0D) break;
            if (c == 0x08) {
                if (n > 0) --n;
                continue;
            }
            if (c < 0x20 || c == 0x7F) continue;
            /* Room grows from 0 to 64, then 192 and so on. The buffer stays with the model for
               later entries and is freed in cmodel_run. */
            if (n == m->entry_room) {
                char* more = realloc(m->entry, m->entry_room = 2 * n + 64);
                if (more == NULL) longjmp(m->end, END_ERROR);
                m->entry = more;
            }
            m->entry[n++] = (char)c;
        }
        float value;
        /* A refused entry is thrown away whole, and typing starts again from nothing. */
        if (parse_entry(m->entry, n, &value)) return value;
    }
}

/* --- Drawing ------------------------------------------------------------------------------ */

static int to_pixel(struct model* m, float v) {
    /* With the default rounding mode halves go to the even neighbour: 100.5 becomes 100 and 101.5
       becomes 102. */
    const W r = nearbyintl((W)v);
    /* Written as a negated range test so that a NaN ends the run too. */
    if (!(r >= -32768.0L && r <= 32767.0L)) longjmp(m->end, END_ERROR);
    return (int)r;
}

static void fill_box(struct model* m, float x0, float y0, float x1, float y1, unsigned char c) {
    const int a = to_pixel(m, x0), b = to_pixel(m, y0), p = to_pixel(m, x1), q = to_pixel(m, y1);
    for (int y = b; y <= q; ++y)
        for (int x = a; x <= p; ++x) m->px[y][x] = c;
}

static void brick_box(struct model* m, float row, float col, unsigned char colour) {
    /* The box leaves a margin inside the brick's cell: the brick at row 0, column 0 fills x 10 to
       21 and y 42 to 46, both ends included. */
    const float x = single((W)FIELD_LEFT + 2 + (W)BRICK_WIDTH * col);
    const float y = single((W)BRICK_TOP + 2 + (W)ROW_HEIGHT * row);
    fill_box(m, x, y, single((W)x + BRICK_WIDTH - 4), single((W)y + ROW_HEIGHT - 4), colour);
}

static void draw_brick(struct model* m, float row, float col) {
    /* Rows 0 and 1 get colour 2, rows 2 and 3 colour 3. */
    brick_box(m, row, col, (unsigned char)((int)floorl((W)row / 2) + 2));
}

/* Drawing by exclusive or: a second call at the same position restores what was underneath. Each
   ball drawn must therefore be lifted at exactly the coordinates it was drawn with. */
static void xor_ball(struct model* m, const struct state* st, float x, float y) {
    const int left = to_pixel(m, single((W)x - 2)), top = to_pixel(m, single((W)y - 2));
    if (left < 0 || top < 0 || left + 4 >= 320 || top + 4 >= 200) longjmp(m->end, END_ERROR);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) m->px[top + j][left + i] ^= st->ball[j][i];
}

static void xor_paddle(struct model* m, const struct state* st, float left) {
    const int x = to_pixel(m, left), y = to_pixel(m, st->paddle_y);
    for (int i = 0; i < 21; ++i) m->px[y][x + i] ^= st->paddle[i];
}

/* Text on the graphics screen: each character an 8 x 8 cell of ink and paper. */
static void print_at(struct model* m, int column, const char* text) {
    for (; *text != '\0'; ++text, ++column) {
        const unsigned char c = (unsigned char)*text;
        /* `column` counts from 1, and the text goes on the bottom eight pixel rows. The ink comes
           from the character's code and the cell's row, not from a font. */
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                m->px[192 + y][(column - 1) * 8 + x] =
                    ((c * 37u + (unsigned)y) >> (x & 7)) & 1 ? 3 : 0;
    }
}

static void print_score(struct model* m, const struct state* st) {
    char text[16];
    snprintf(text, sizeof text, "%5.0f ", (double)st->score);
    print_at(m, 1, text);
}

/* --- The game ------------------------------------------------------------------------------ */

static void trace_numbers(struct model* m, const char* what, const float* v, int n) {
    /* Nine significant digits tell any two different floats apart. The line is left open for the
       caller to finish. */
    fputs(what, m->trace);
    for (int i = 0; i < n; ++i) fprintf(m->trace, " %.9g", (double)v[i]);
}

static void build_playfield(struct model* m, struct state* st) {
    memset(m->px, 0, sizeof m->px);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 20; ++col) {
            st->bricks[row][col] = (float)(row * 50 + 10);
            draw_brick(m, (float)row, (float)col);
        }
    st->x = 160;
    st->y = 100;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            /* The squared distance from the centre must be under 6.25, so only the four corners,
               at 8, are left out. */
            st->ball[j][i] = (i - 2) * (i - 2) + (j - 2) * (j - 2) < 6.25 ? 3 : 0;
            /* The same pixels xor_ball would use for a ball at 160, 100, so launch_ball can lift
               this one with it. */
            m->px[98 + j][158 + i] = st->ball[j][i];
        }
    st->paddle_left = 150;
    st->paddle_right = 170;
    st->paddle_y = single((W)FIELD_BOTTOM - 20);
    for (int i = 0; i < 21; ++i) st->paddle[i] = 1;
    fill_box(m, st->paddle_left, st->paddle_y, st->paddle_right, st->paddle_y, 1);
}

static void launch_ball(struct model* m, struct state* st) {
    /* Lifts the ball still on the screen. The first is where build_playfield put it; a lost one is
       at its previous position, because flight_step returns LOST before drawing the new one. */
    if (st->ball_number == 1)
        xor_ball(m, st, st->x, st->y);
    else
        xor_ball(m, st, st->px, st->py);
    /* Three draws in a fixed order: position, sideways speed, upward speed. Swapping them would
       give another launch from the same random state. `vx` lies between -3 and 3, `vy` between -5
       and -7. */
    st->x = single(draw(m) * ((W)FIELD_RIGHT - FIELD_LEFT) + FIELD_LEFT);
    st->y = single((W)FIELD_BOTTOM - 10);
    xor_ball(m, st, st->x, st->y);
    st->vx = single(draw(m) * 6 - 3);
    st->vy = single(-5 - draw(m) * 2);
    st->spin = 0;
    st->boost = single((W)st->skill + 1);
}

static void poll_paddle(struct model* m, struct state* st) {
    st->prev_paddle_left = st->paddle_left;
    /* Takes all waiting paddle keys in one go and stops at the first read that is neither, an
       empty one included. Three queued left keys move the paddle by 15 and cost four reads. */
    for (;;) {
        st->last_key = read_key(m);
        if (st->last_key == st->key_noise) st->noise_on = single(1 - (W)st->noise_on);
        if (st->last_key == st->key_left) {
            st->paddle_left = single((W)st->paddle_left - 5);
            continue;
        }
        if (st->last_key == st->key_right) {
            st->paddle_left = single((W)st->paddle_left + 5);
            continue;
        }
        break;
    }
    /* The limits apply after all the moves, keeping the left end between 8 and 288. */
    if (st->paddle_left < FIELD_LEFT) st->paddle_left = FIELD_LEFT;
    if (st->paddle_left > FIELD_RIGHT - 20) st->paddle_left = FIELD_RIGHT - 20;
    if (st->paddle_left == st->prev_paddle_left) return;
    st->paddle_right = single((W)st->paddle_left + 20);
    xor_paddle(m, st, st->prev_paddle_left);
    xor_paddle(m, st, st->paddle_left);
}

static int hit_brick(struct model* m, struct state* st) {
    /* A hit in the two upper rows multiplies the vertical speed by skill + 1. The result may pass
       `max_vy` until the next flight_step limits it. */
    if (st->row <= 1) st->vy = single((W)st->vy * st->boost);
    /* The side that was hit is judged by the cell the ball came from: a new column turns it
       sideways, a new row vertically, and a diagonal entry does both. */
    if (st->col != st->pcol) st->vx = single(-(W)st->vx);
    if (st->row != st->prow) st->vy = single(-(W)st->vy);
    float* cell = &st->bricks[(int)st->row][(int)st->col];
    st->score = single((W)*cell + st->score);
    /* The ball is lifted before the brick is blanked and put back after. Blanking under it would
       make the later exclusive or leave a ball-shaped mark. */
    xor_ball(m, st, st->px, st->py);
    brick_box(m, st->row, st->col, 0);
    xor_ball(m, st, st->px, st->py);
    *cell = single(-(W)*cell);
    /* Rebuilding takes a brick's worth off again, so this total is reached only with the whole
       wall down. */
    if (st->score >= WALL_WORTH) {
        print_score(m, st);
        /* Nothing is painted, but the draws must be taken: the low byte of the random state
           survives into a restarted game. */
        for (int k = 1; k <= 8; ++k) next_random(m); /* the win's colours */
        return 1;
    }
    return 0;
}

static int meets_paddle(const struct state* st) {
    /* Tests for crossing the paddle's line downwards within this step, so a fast ball cannot jump
       over it. It is enough that either end of the step lies strictly within two pixels of the
       paddle. */
    if (!(st->y >= st->paddle_y && st->py <= st->paddle_y)) return 0;
    const W from = (W)st->paddle_left - 2, to = (W)st->paddle_right + 2;
    return (from < st->x && st->x < to) || (from < st->px && st->px < to);
}

static void return_from_paddle(struct model* m, struct state* st) {
    st->y = single(((W)st->paddle_y - st->y) + st->paddle_y);
    /* The chance of a rebuild grows with skill: at 0.5 the draw must be at most 0.25, about one
       return in four. The two further draws are made only then. */
    if (draw(m) * 2 <= st->skill) {
        /* The factors just under 20 and 4 keep the picks within 0 to 19 and 0 to 3. Since `row`
           and `col` are overwritten, the next step takes the picked cell as the one the ball came
           from. */
        st->col = single(floorl(draw(m) * (W)19.99f));
        st->row = single(floorl(draw(m) * (W)3.99f));
        float* cell = &st->bricks[(int)st->row][(int)st->col];
        if (*cell <= 0) {
            *cell = single(-(W)*cell);
            draw_brick(m, st->row, st->col);
            st->score = single((W)st->score - *cell);
        }
    }
    print_score(m, st);
    st->vy = single(-(W)st->vy);
    /* The divisor is left minus right, so the sign is reversed: a hit on the right end gives 10 /
       -20 = -0.5. With `vy` already turned to -4 and skill 0.5, `vx` gains 5, to the right. */
    st->hit_offset = single(((W)st->x - ((W)st->paddle_left + st->paddle_right) / 2) /
                            ((W)st->paddle_left - st->paddle_right));
    st->vx = single((W)st->vy * st->hit_offset * st->skill * 5 + st->vx);
    st->spin = single((W)st->spin * st->skill + (W)st->hit_offset * st->skill);
}

static int flight_step(struct model* m, struct state* st) {
    st->px = st->x;
    st->py = st->y;
    st->pcol = st->col;
    st->prow = st->row;
    st->pvx = st->vx;
    st->pvy = st->vy;
    /* Both speeds are worked out from the saved `pvx` and `pvy`, so the new `vx` does not leak
       into `vy`. */
    st->vx = single((W)st->pvx - (W)st->spin * st->pvy * (W)0.05f);
    st->vy = single((W)st->spin * st->pvx * (W)0.05f + st->pvy + st->gravity);
    st->spin = single((W)st->spin * (W)0.9999f);
    if (st->vx > st->max_vx) st->vx = st->max_vx;
    if (st->vy > st->max_vy) st->vy = st->max_vy;
    if (st->vx < -st->max_vx) st->vx = -st->max_vx;
    if (st->vy < -st->max_vy) st->vy = -st->max_vy;
    st->x = single((W)st->x + st->vx);
    st->y = single((W)st->y + st->vy);
    /* The column is forced into 0 to 19, as x = 308 would give 20. The row is not, and rows
       outside 0 to 3 simply meet no brick. */
    st->col = single(floorl(((W)st->x - FIELD_LEFT) / BRICK_WIDTH));
    if (st->col > 19) st->col = 19;
    if (st->col < 0) st->col = 0;
    st->row = single(floorl(((W)st->y - BRICK_TOP) / ROW_HEIGHT));
    if (st->row >= 0 && st->row <= 3 && st->bricks[(int)st->row][(int)st->col] > 0)
        if (hit_brick(m, st)) return WON;
    if (st->x <= FIELD_LEFT) {
        /* Mirrors the overshoot back inside: x = 5 becomes 11. The other walls do the same, each
           passing some spin to the speed along the wall. */
        st->x = single(((W)FIELD_LEFT - st->x) + FIELD_LEFT);
        st->vx = single(-(W)st->vx);
        st->vy = single((W)st->vy + st->spin);
    }
    if (st->x >= FIELD_RIGHT) {
        st->x = single(((W)FIELD_RIGHT - st->x) + FIELD_RIGHT);
        st->vx = single(-(W)st->vx);
        st->vy = single((W)st->vy - st->spin);
    }
    if (st->y <= FIELD_TOP) {
        st->y = single(((W)FIELD_TOP - st->y) + FIELD_TOP);
        st->vy = single(-(W)st->vy);
        st->vx = single((W)st->vx - st->spin);
    }
    /* Comes before the paddle test and the drawing, so a ball past the bottom is lost even if it
       crossed the paddle's line in this step. */
    if (st->y >= FIELD_BOTTOM) return LOST;
    if (meets_paddle(st)) return_from_paddle(m, st);
    xor_ball(m, st, st->x, st->y);
    xor_ball(m, st, st->px, st->py);
    poll_paddle(m, st);
    return KEEP;
}

static void play_game(struct model* m, struct state* st) {
    build_playfield(m, st);
    st->score = 0;
    /* The count goes up only after a lost ball, at the end of the body; a win leaves the loop
       first. */
    for (st->ball_number = 1; st->ball_number <= 4;) {
        print_score(m, st);
        print_at(m, 8, "Ball 1  ");
        launch_ball(m, st);
        if (m->trace != NULL) {
            const float v[] = {st->ball_number, st->x, st->y, st->vx, st->vy};
            trace_numbers(m, "launch", v, 5);
            fputc('\n', m->trace);
        }
        /* The paddle can be moved while the ball waits for the serve key. */
        do {
            poll_paddle(m, st);
        } while (st->last_key != st->key_serve);
        int outcome;
        do {
            outcome = flight_step(m, st);
            ++m->steps;
            if (m->trace != NULL) {
                const float v[] = {st->x,    st->y,     st->vx,         st->vy,
                                   st->spin, st->score, st->paddle_left};
                fprintf(m->trace, "step %llu", m->steps);
                trace_numbers(m, "", v, 7);
                fprintf(m->trace, " %s\n",
                        outcome == KEEP   ? "keep"
                        : outcome == LOST ? "lost"
                                          : "won");
            }
        } while (outcome == KEEP);
        if (outcome == WON) break;
        st->ball_number = single((W)st->ball_number + 1);
    }
}

static void run_game(struct model* m) {
    struct state st;
    memset(&st, 0, sizeof st);
    seed_from_clock(m);
    /* The four keys must all differ; any clash starts the choice again from the first. */
    for (;;) {
        st.key_right = wait_key(m);
        st.key_left = wait_key(m);
        if (st.key_left == st.key_right) continue;
        st.key_serve = wait_key(m);
        if (st.key_serve == st.key_right || st.key_serve == st.key_left) continue;
        st.key_noise = wait_key(m);
        if (st.key_noise == st.key_right || st.key_noise == st.key_left ||
            st.key_noise == st.key_serve)
            continue;
        break;
    }
    float entry;
    do {
        entry = read_number(m);
    } while (entry < 1 || entry > 10);
    st.skill = single((W)entry / 10);
    /* An entry of 5 gives skill 0.5, a speed limit of 8 and a gravity of 0.1. */
    st.max_vx = single((W)st.skill * 4 + 6);
    st.max_vy = st.max_vx;
    st.gravity = single((W)st.skill / 5);
    if (m->trace != NULL) {
        const float v[] = {st.skill, st.max_vx, st.max_vy, st.gravity};
        trace_numbers(m, "game", v, 4);
        fputc('\n', m->trace);
    }
    play_game(m, &st);
    const int yes = (1 << 16) | ('y' << 8), no = (1 << 16) | ('n' << 8);
    for (;;) {
        const int key = read_key(m);
        if (key == yes) longjmp(m->end, END_RESTART);
        if (key == no) {
            /* Empties the buffer, so the key waited for must come from a later read, not from
               those already queued. */
            m->count = 0;
            wait_key(m);
            longjmp(m->end, END_EXIT);
        }
    }
}

long long cmodel_run(const struct cmodel_recording* recording, FILE* trace) {
    struct model* m = calloc(1, sizeof *m);
    if (m == NULL) return -1;
    m->rec = recording;
    m->trace = trace;
    m->random = 0x050000;
    int how;
    /* A restart begins the game again; the machine (keyboard, random state) stays. */
    do {
        /* Set again for each game, since the restart has left run_game. That function never
           returns normally, so each pass comes back here through longjmp. */
        how = setjmp(m->end);
        if (how == 0) run_game(m);
    } while (how == 0 || how == END_RESTART);
    /* The count covers all games of the run, and an end by error gives -1 whatever was played. */
    const long long steps = how == END_EXIT ? (long long)m->steps : -1;
    free(m->entry);
    free(m);
    return steps;
}

/* --- The recording ------------------------------------------------------------------------- */

static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int cmodel_parse(const char* text, size_t size, struct cmodel_recording* out) {
    memset(out, 0, sizeof *out);
    size_t key_room = 1024, time_room = 16;
    out->keys = malloc(key_room * sizeof *out->keys);
    out->times = malloc(time_room * sizeof *out->times);
    const char* p = text;
    const char* end = text + size;
    int header = 0, line = 0;
    while (p < end) {
        const char* eol = memchr(p, '\n', (size_t)(end - p));
        if (eol == NULL) eol = end;
        ++line;
        /* A '#' cuts the line there. Lines left empty are skipped, so the header may follow
           comments. */
        const char* hash = memchr(p, '#', (size_t)(eol - p));
        const char* stop = hash != NULL ? hash : eol;
        while (p < stop && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
        if (p < stop) {
            if (!header) {
                if (strncmp(p, "rovenda-recording 1", 19) != 0) goto bad;
                header = 1;
            } else if (strncmp(p, "key ", 4) == 0) {
                char* q;
                const unsigned long long read = strtoull(p + 4, &q, 10);
                int code = 0, length = 0;
                /* Reads one or two hex bytes, the first into the high byte: "key 12 79" is stored
                   as 0x17900 for read 12, the code run_game compares with for 'y'. */
                while (q < stop && length < 2) {
                    while (q < stop && *q == ' ') ++q;
                    if (stop - q < 2 || hex(q[0]) < 0 || hex(q[1]) < 0) break;
                    const int byte = hex(q[0]) * 16 + hex(q[1]);
                    code |= length == 0 ? byte << 8 : byte;
                    ++length;
                    q += 2;
                }
                if (length == 0) goto bad;
                if (out->key_count == key_room) {
                    key_room *= 2;
                    out->keys = realloc(out->keys, key_room * sizeof *out->keys);
                }
                out->keys[out->key_count].read = read;
                out->keys[out->key_count++].code = (length << 16) | code;
            } else if (strncmp(p, "time ", 5) == 0) {
                const char* t = p + 5;
                while (*t == ' ') ++t;
                if (stop - t < 8) goto bad;
                const int h = (t[0] - '0') * 10 + t[1] - '0', mi = (t[3] - '0') * 10 + t[4] - '0',
                          s = (t[6] - '0') * 10 + t[7] - '0';
                if (out->time_count == time_room) {
                    time_room *= 2;
                    out->times = realloc(out->times, time_room * sizeof *out->times);
                }
                /* Times are kept in hundredths of a second, 01:02:03 as 372300. Hour 24 is stored
                   half a second short of the full day, which seed_from_clock rounds up to 86400,
                   giving seconds of 0. */
                out->times[out->time_count++] =
                    h == 24 ? 24 * 360000 - 50 : (h * 3600 + mi * 60 + s) * 100;
            } else if (strncmp(p, "end ", 4) == 0) {
                out->end = strtoull(p + 4, NULL, 10);
            } else {
                goto bad;
            }
        }
        p = eol + 1;
    }
    return 0;
bad:
    fprintf(stderr, "c model: line %d of the recording is not understood\n", line);
    cmodel_free(out);
    return -1;
}

void cmodel_free(struct cmodel_recording* recording) {
    free(recording->keys);
    free(recording->times);
    /* Clearing the pointers and counts means a second call frees only null pointers. */
    memset(recording, 0, sizeof *recording);
}
