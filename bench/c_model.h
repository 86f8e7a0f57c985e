/* A plain C model of the game, for the benchmarks only: the same game over the same
 * recording, written the straightforward C way (one file, fixed arrays, printf for the
 * trace), to measure the program's headless replay against. Its trace is the program's,
 * byte for byte (bench/compare_model.sh checks it), which shows it does the same work. */
#ifndef ROVENDA_BENCH_C_MODEL_H
#define ROVENDA_BENCH_C_MODEL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cmodel_key {
    uint64_t read;
    int code; /* (length << 16) | (first byte << 8) | second byte */
};

struct cmodel_recording {
    int32_t* times;
    size_t time_count;
    struct cmodel_key* keys;
    size_t key_count;
    uint64_t end;
};

/* Reads a recording; 0 on success, -1 (with a line on stderr) when it breaks the format. */
int cmodel_parse(const char* text, size_t size, struct cmodel_recording* out);
void cmodel_free(struct cmodel_recording* recording);

/* Plays the recording; writes the trace to `trace` unless it is NULL. Returns the number
 * of flight steps, or -1 when the run ended in an error. */
long long cmodel_run(const struct cmodel_recording* recording, FILE* trace);

#ifdef __cplusplus
}
#endif

#endif
