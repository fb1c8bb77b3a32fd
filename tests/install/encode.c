/* Encodes a raw PBM (P4) to a JBIG stream on standard output with jbigcodec's
 * defaults: the rows are read from the file as the encoder asks for them, and the
 * stream goes out as it is coded.
 *
 *   encode page.pbm > page.jbg
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <jbigcodec.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

struct source {
    FILE* in;
    unsigned char* row;
    size_t row_bytes;
};

static int read_row(void* opaque, uint32_t y, const void** row) {
    struct source* source = opaque;
    (void)y; /* rows come in order, each once */
    if (fread(source->row, 1, source->row_bytes, source->in) != source->row_bytes) return 1;
    *row = source->row;
    return 0;
}

static int write_bytes(void* opaque, const void* data, size_t size) {
    return fwrite(data, 1, size, opaque) == size ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.pbm > FILE.jbg\n", argv[0]);
        return 1;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    unsigned width, height;
    /* The plain header of pdftoppm's and the corpus's files: no comments. */
    if (fscanf(in, "P4 %u %u", &width, &height) != 2 || fgetc(in) == EOF) {
        fprintf(stderr, "%s: not a raw PBM\n", argv[1]);
        fclose(in);
        return 1;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); /* the stream's bytes as they are, no \r added */
#endif
    struct source source = {in, NULL, jbc_row_bytes(width, 1)};
    source.row = malloc(source.row_bytes ? source.row_bytes : 1);
    int result = source.row ? jbc_encode(width, height, 1, NULL, read_row, &source, write_bytes, stdout, NULL)
                            : JBC_ERR_NOMEM;
    free(source.row);
    fclose(in);
    if (result == JBC_OK && fflush(stdout) != 0) result = JBC_ERR_CALLBACK;
    if (result != JBC_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], jbc_error_text(result));
        return 1;
    }
    return 0;
}
