/* The C side of decode_bench.py: the library's own whole decode (jbc_decode into a
 * buffer of the caller's, allocated once) of one stream, timed as decode_bench.py times
 * jbigcodec.decode, so that the ratio shows what the Python layer costs.
 *
 *   c_decode STREAM.jbg [SECONDS]
 * Prints "median_ms MS runs N crc32 C": the median time of the runs made in about SECONDS
 * (default 1; 3 runs at least), and the CRC-32 of the packed rows, which the Python side
 * checks against its own. */
#define _POSIX_C_SOURCE 199309L /* clock_gettime */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "lib/jbigcodec.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* zlib's CRC-32, bit by bit: it runs once, outside the timing. */
static uint32_t crc32_of(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static int compare_doubles(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static uint8_t* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    uint8_t* data = NULL;
    size_t used = 0, capacity = 0;
    for (;;) {
        if (used == capacity) {
            capacity = capacity ? 2 * capacity : 1 << 16;
            uint8_t* bigger = realloc(data, capacity);
            if (!bigger) break;
            data = bigger;
        }
        const size_t got = fread(data + used, 1, capacity - used, f);
        if (got == 0) break;
        used += got;
    }
    fclose(f);
    *size = used;
    return data;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: c_decode STREAM.jbg [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 3 ? atof(argv[2]) : 1.0;
    size_t size = 0;
    uint8_t* stream = read_file(argv[1], &size);
    if (!stream) {
        fprintf(stderr, "c_decode: cannot read %s\n", argv[1]);
        return 1;
    }
    jbc_info info = {0};
    info.struct_size = sizeof info;
    int result = jbc_get_info(stream, size, &info);
    if (result != JBC_OK) {
        fprintf(stderr, "c_decode: %s: %s\n", argv[1], jbc_error_text(result));
        return 1;
    }
    const size_t out_size = jbc_row_bytes(info.width, info.bits_per_pixel) * info.height;
    uint8_t* out = malloc(out_size ? out_size : 1);
    if (!out) return 1;
    static double times[1 << 16];
    long runs = 0;
    const double start = now();
    do {
        const double t0 = now();
        result = jbc_decode(stream, size, out, out_size, NULL);
        times[runs] = now() - t0;
        if (result != JBC_OK) {
            fprintf(stderr, "c_decode: %s: %s\n", argv[1], jbc_error_text(result));
            return 1;
        }
        ++runs;
    } while ((now() - start < seconds || runs < 3) && runs < (long)(sizeof times / sizeof times[0]));
    qsort(times, (size_t)runs, sizeof times[0], compare_doubles);
    const double median = runs % 2 ? times[runs / 2] : (times[runs / 2 - 1] + times[runs / 2]) / 2;
    printf("median_ms %.4f runs %ld crc32 %u\n", median * 1e3, runs, (unsigned)crc32_of(out, out_size));
    free(out);
    free(stream);
    return 0;
}
