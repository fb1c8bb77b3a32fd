/* Writes what a JBIG file decodes to, at full size, to standard output: a line with the
 * result text, the width, the height and the bits per pixel, then the rows as the library
 * delivers them (packed for one bit per pixel, samples for more, in the machine's byte
 * order turned to big-endian so that every machine writes the same bytes). Two
 * machines that decode alike write the same output.
 *
 *   pixels FILE.jbg > FILE.pixels
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jbigcodec.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.jbg > FILE.pixels\n", argv[0]);
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 2;
    }
    size_t size = 0, capacity = 1 << 16;
    unsigned char* data = malloc(capacity);
    size_t got;
    while (data && (got = fread(data + size, 1, capacity - size, in)) > 0) {
        size += got;
        if (size == capacity) {
            unsigned char* more = realloc(data, capacity * 2);
            if (!more) free(data);
            data = more;
            capacity *= 2;
        }
    }
    fclose(in);
    if (!data) {
        fprintf(stderr, "%s: out of memory\n", argv[1]);
        return 2;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    void* pixels = NULL;
    size_t bytes = 0;
    jbc_info info = {0};
    info.struct_size = sizeof info;
    const int result = jbc_decode_alloc(data, size, &pixels, &bytes, &info);
    printf("%s %u %u %u\n", jbc_error_text(result), (unsigned)info.width, (unsigned)info.height,
           (unsigned)info.bits_per_pixel);
    const uint32_t sample = info.bits_per_pixel > 1 ? jbc_sample_bytes(info.bits_per_pixel) : 1;
    unsigned char* p = pixels;
    for (size_t i = 0; p && i + sample <= bytes; i += sample) {
        /* A sample of 2 or 4 bytes in the machine's order, written most significant first. */
        uint32_t v = p[i];
        if (sample == 2) {
            uint16_t s;
            memcpy(&s, p + i, 2);
            v = s;
        } else if (sample == 4) {
            memcpy(&v, p + i, 4);
        }
        for (uint32_t k = sample; k-- > 0;) putchar((int)((v >> (8 * k)) & 0xFF));
    }
    jbc_free(pixels);
    free(data);
    return fflush(stdout) == 0 ? 0 : 1;
}
