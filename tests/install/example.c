/* Decodes a one-bit JBIG file to a raw PBM on standard output with jbigcodec's
 * streaming decoder: the file goes in 4096 bytes at a time, the rows come out
 * through a callback. A stream may tell its height only at its end, so the rows are
 * kept in memory and the PBM is written once the image is complete.
 *
 *   example page.jbg > page.pbm
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jbigcodec.h>

struct page {
    jbc_decoder* decoder;
    const char* refused; /* why the callback stopped the decoder, or NULL */
    uint32_t width;
    size_t row_bytes;    /* 0 until the first row */
    unsigned char* rows; /* the rows so far, row_bytes each */
    size_t capacity;     /* rows that fit in rows */
    uint32_t height;     /* rows received */
};

static int keep_row(void* opaque, const void* row, uint32_t y) {
    struct page* page = opaque;
    if (page->row_bytes == 0) { /* the first row: the header is in */
        jbc_info info;
        uint32_t height;
        info.struct_size = sizeof info; /* the fields this program knows */
        jbc_decoder_get_info(page->decoder, &info);
        if (info.bits_per_pixel != 1) {
            page->refused = "not a one-bit image";
            return 1;
        }
        jbc_decoder_get_output(page->decoder, &page->width, &height, NULL);
        page->row_bytes = jbc_row_bytes(page->width, 1);
    }
    while (y >= page->capacity) { /* twice the rows, unless the size would overflow */
        size_t capacity = page->capacity ? 2 * page->capacity : 256;
        unsigned char* rows = NULL;
        if (page->capacity <= SIZE_MAX / 2 && capacity <= SIZE_MAX / page->row_bytes)
            rows = realloc(page->rows, capacity * page->row_bytes);
        if (!rows) {
            page->refused = "out of memory";
            return 1;
        }
        page->rows = rows;
        page->capacity = capacity;
    }
    memcpy(page->rows + (size_t)y * page->row_bytes, row, page->row_bytes);
    page->height = y + 1;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.jbg > FILE.pbm\n", argv[0]);
        return 1;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    struct page page = {0};
    page.decoder = jbc_decoder_create(NULL);
    if (!page.decoder) {
        fprintf(stderr, "%s: %s\n", argv[1], jbc_error_text(JBC_ERR_NOMEM));
        fclose(in);
        return 1;
    }
    jbc_decoder_set_row_callback(page.decoder, keep_row, &page);
    /* A file from anywhere: the default limit refuses pages above 2^28 pixels before any
       allocation; this program takes up to 2^30 (an A3 page at 1200 dpi). */
    jbc_decoder_set_param(page.decoder, JBC_DEC_MAX_PIXELS, (int64_t)1 << 30);

    /* Feed until the image is complete (JBC_DONE), the file ends or decoding fails;
       finish then tells whether the image is whole. */
    unsigned char block[4096];
    size_t got;
    int result = JBC_OK;
    while (result == JBC_OK && (got = fread(block, 1, sizeof block, in)) > 0)
        result = jbc_decoder_feed(page.decoder, block, got, NULL);
    int read_failed = ferror(in);
    fclose(in);
    result = jbc_decoder_finish(page.decoder);
    /* A NEWLEN may end the image above rows already handed out. */
    uint32_t height;
    if (result == JBC_OK && jbc_decoder_get_output(page.decoder, NULL, &height, NULL) == JBC_OK &&
        height < page.height)
        page.height = height;
    jbc_decoder_free(page.decoder);

    int status = 0;
    if (read_failed) {
        fprintf(stderr, "%s: read error\n", argv[1]);
        status = 1;
    } else if (result != JBC_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], page.refused ? page.refused : jbc_error_text(result));
        status = 1;
    } else {
        printf("P4\n%u %u\n", (unsigned)page.width, (unsigned)page.height);
        fwrite(page.rows, page.row_bytes, page.height, stdout);
        if (fflush(stdout) != 0 || ferror(stdout)) {
            fprintf(stderr, "standard output: write error\n");
            status = 1;
        }
    }
    free(page.rows);
    return status;
}
