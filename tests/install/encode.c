/* Encodes a raw PBM (P4) from standard input to a JBIG stream on standard output,
 * each row pushed to jbigcodec's encoder as soon as it is read. The default stream is
 * the toolkit's; with --fax it follows the fax profile (T.85) and leaves its height
 * to the end (0xFFFFFFFF in the header, a NEWLEN after the last stripe), as a fax
 * machine scanning a page of unknown length writes it.
 *
 *   encode [--fax] < page.pbm > page.jbg
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jbigcodec.h>

static int write_bytes(void* opaque, const void* data, size_t size) {
    return fwrite(data, 1, size, opaque) == size ? 0 : 1;
}

/* The next number of the PBM header, after white space and comments; the one white
   space character after it is read too. */
static int read_number(FILE* in, uint32_t* value) {
    uint64_t n = 0;
    int c = fgetc(in);
    while (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (c == '#')
            while (c != '\n' && c != EOF) c = fgetc(in);
        c = fgetc(in);
    }
    if (c < '0' || c > '9') return 0;
    for (; c >= '0' && c <= '9'; c = fgetc(in)) {
        n = n * 10 + (uint64_t)(c - '0');
        if (n > 0xFFFFFFFEu) return 0;
    }
    *value = (uint32_t)n;
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int main(int argc, char** argv) {
    int fax = argc == 2 && strcmp(argv[1], "--fax") == 0;
    if (argc > 2 || (argc == 2 && !fax)) {
        fprintf(stderr, "usage: %s [--fax] < FILE.pbm > FILE.jbg\n", argv[0]);
        return 1;
    }
    uint32_t width, height;
    if (getchar() != 'P' || getchar() != '4' || !read_number(stdin, &width) || !read_number(stdin, &height)) {
        fprintf(stderr, "%s: standard input is not a raw PBM\n", argv[0]);
        return 1;
    }
    size_t row_bytes = jbc_row_bytes(width, 1);
    unsigned char* row = malloc(row_bytes ? row_bytes : 1);
    jbc_encoder* encoder = jbc_encoder_create(NULL);
    int result = row && encoder ? JBC_OK : JBC_ERR_NOMEM;
    if (result == JBC_OK && fax) result = jbc_encoder_set_param(encoder, JBC_ENC_PROFILE, JBC_PROFILE_FAX);
    if (result == JBC_OK) result = jbc_encoder_set_write_callback(encoder, write_bytes, stdout);
    /* The fax stream is started as if the page's length were not known yet. */
    if (result == JBC_OK) result = jbc_encoder_start(encoder, width, fax ? JBC_UNKNOWN_HEIGHT : height, 1);
    const char* problem = NULL;
    for (uint32_t y = 0; result == JBC_OK && y < height; ++y) {
        if (fread(row, 1, row_bytes, stdin) != row_bytes) {
            problem = "standard input ends before the last row";
            break;
        }
        result = jbc_encoder_push_rows(encoder, row, 1, 0);
    }
    if (result == JBC_OK && !problem) result = jbc_encoder_finish(encoder);
    if (result == JBC_OK && !problem && fflush(stdout) != 0) problem = "standard output: write error";
    if (result != JBC_OK && !problem) {
        fprintf(stderr, "%s: %s", argv[0], jbc_error_text(result));
        const char* detail = encoder ? jbc_encoder_error_detail(encoder) : "";
        fprintf(stderr, *detail ? " (%s)\n" : "\n", detail);
    } else if (problem) {
        fprintf(stderr, "%s: %s\n", argv[0], problem);
    }
    jbc_encoder_free(encoder);
    free(row);
    return result == JBC_OK && !problem ? 0 : 1;
}
