/* rovenda_c_model_run RECORDING [TRACE]: plays RECORDING in the C model, writing the
 * trace to TRACE if given, and prints the flight steps and the time the run took. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "c_model.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: rovenda_c_model_run RECORDING [TRACE]\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 2;
    }
    size_t size = 0, room = 1 << 20;
    char* text = malloc(room);
    size_t got;
    while (text != NULL && (got = fread(text + size, 1, room - size, in)) > 0) {
        size += got;
        /* Doubling as soon as the buffer fills keeps room - size above zero; a request for zero
           bytes would return 0 and pass for the end of the file. A 3 MiB file takes room from 1 to
           2 to 4 MiB. */
        if (size == room) text = realloc(text, room *= 2);
    }
    fclose(in);
    if (text == NULL) return 2;
    struct timespec t0, t1, t2;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    struct cmodel_recording recording;
    if (cmodel_parse(text, size, &recording) != 0) return 2;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    FILE* trace = argc == 3 ? fopen(argv[2], "wb") : NULL;
    if (argc == 3 && trace == NULL) {
        perror(argv[2]);
        return 2;
    }
    const long long steps = cmodel_run(&recording, trace);
    /* Closing before t2 is taken counts the flush of the buffered trace in the run time; a failed
       close exits with 1 before the figures are printed. */
    if (trace != NULL && fclose(trace) != 0) return 1;
    clock_gettime(CLOCK_MONOTONIC, &t2);
    /* The nanosecond difference may be negative and the sum still holds: 1.9 s to 2.1 s gives 1 -
       0.8 = 0.2. */
    const double parse = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
    const double run = (double)(t2.tv_sec - t1.tv_sec) + (double)(t2.tv_nsec - t1.tv_nsec) / 1e9;
    printf("%lld steps; parse %.3f s, run %.3f s (%.2f M steps/s)\n", steps, parse, run,
           (double)steps / run / 1e6);
    cmodel_free(&recording);
    free(text);
    return steps < 0 ? 1 : 0;
}
