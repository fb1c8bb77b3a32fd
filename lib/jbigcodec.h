/*
 * jbigcodec: JBIG (ITU-T T.82 | ISO/IEC 11544) bi-level image coding, and its
 * facsimile profile (ITU-T T.85), as a C library.
 *
 * Copyright (c) the jbigfilter authors. MIT licence (see LICENSE).
 *
 * What a JBIG stream is, in the terms of this header
 *   A stream (a "BIE") is a 20-byte header followed by stripe data: each of the
 *   image's bit planes is coded in one or more resolution layers, each layer in
 *   stripes of rows. The header gives the full size, the number of planes (bits per
 *   pixel), the layers and the rows per stripe. A stream whose header sets VLENGTH
 *   may lower its height later in the data (NEWLEN); its header may then even say
 *   0xFFFFFFFF, "not known yet", as fax and printer streams do.
 *
 * Pixels
 *   One bit per pixel: packed rows, ceil(width / 8) bytes each, the first pixel in
 *   the most significant bit of the first byte, 1 = black (as in PBM), the bits after
 *   the last pixel 0.
 *   Several bits per pixel (gray): one sample per pixel, the value the bit planes
 *   spell (plane P - 1 is the most significant bit), in the native byte order of the
 *   machine: 1 byte per sample for P up to 8, 2 bytes (uint16_t) up to 16, 4 bytes
 *   (uint32_t) above. jbc_sample_bytes() tells.
 *
 * Results
 *   Every function that can fail returns an int: JBC_OK (0) or another status of
 *   0 and above where it says so, a negative JBC_ERR_* code on failure.
 *   jbc_error_text() names each code in a short English sentence.
 *
 * Memory, threads, limits
 *   The library keeps no global state and never prints or exits. Every context is
 *   independent: two contexts may be used on two threads at once; one context must
 *   not be used by two threads at the same time. Memory comes from malloc/free
 *   unless a context is created with a jbc_allocator, whose pair is then used for
 *   every block of that context. Untrusted input: set limits on a decoder
 *   (jbc_decoder_set_limits) before feeding it; they are checked against the header
 *   before anything is allocated.
 */
#ifndef JBIGCODEC_H
#define JBIGCODEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(JBC_DLL_EXPORT)
#define JBC_API __declspec(dllexport)
#elif defined(_WIN32) && defined(JBC_DLL_IMPORT)
#define JBC_API __declspec(dllimport)
#elif defined(__GNUC__)
#define JBC_API __attribute__((visibility("default")))
#else
#define JBC_API
#endif

/* ---- Version ------------------------------------------------------------------- */

#define JBC_VERSION_MAJOR 1
#define JBC_VERSION_MINOR 2
#define JBC_VERSION_PATCH 0
#define JBC_VERSION_NUMBER (JBC_VERSION_MAJOR * 10000 + JBC_VERSION_MINOR * 100 + JBC_VERSION_PATCH)
#define JBC_VERSION_STRING "1.2.0"

/* The version of the library that runs (it may be newer than this header). */
JBC_API unsigned jbc_version_number(void);
JBC_API const char* jbc_version_string(void);

/* ---- Results --------------------------------------------------------------------- */

#define JBC_OK 0
/* jbc_decoder_feed: the image is complete; bytes after it were not consumed. */
#define JBC_DONE 1

#define JBC_ERR_NOMEM (-1)       /* out of memory */
#define JBC_ERR_ARGUMENT (-2)    /* a null pointer, a size or a setting out of range */
#define JBC_ERR_FORMAT (-3)      /* not a JBIG stream: the header breaks the format's rules */
#define JBC_ERR_UNSUPPORTED (-4) /* a valid stream this library cannot decode (see jbc_error_text) */
#define JBC_ERR_DATA (-5)        /* damaged coded data or marker segments */
#define JBC_ERR_TRUNCATED (-6)   /* the stream ends inside a stripe, before the image is complete */
#define JBC_ERR_STRIPE_END (-7)  /* the stream ends after a complete stripe, before the image is complete */
#define JBC_ERR_ABORTED (-8)     /* the stream ends with an ABORT marker */
#define JBC_ERR_LIMIT (-9)       /* the image is larger than the limits set */
#define JBC_ERR_BUFFER (-10)     /* the caller's buffer is too small */
#define JBC_ERR_STATE (-11)      /* a call out of order (e.g. a setting after the first byte) */
#define JBC_ERR_CALLBACK (-12)   /* a row or write callback returned non-zero */
#define JBC_ERR_HEIGHT (-13)     /* the height is not known: whole-image decode of a stream whose
                                    header says 0xFFFFFFFF (use the streaming decoder) */

/* A short English sentence for any result (e.g. "out of memory"); never NULL. */
JBC_API const char* jbc_error_text(int result);

/* ---- Memory ---------------------------------------------------------------------- */

/* An allocation pair: alloc returns a block of size bytes (aligned as malloc's) or
   NULL; free takes back a block alloc gave (never NULL). opaque is passed to both. */
typedef struct jbc_allocator {
    void* (*alloc)(void* opaque, size_t size);
    void (*free)(void* opaque, void* block);
    void* opaque;
} jbc_allocator;

/* Frees a block that a jbc_* function allocated with malloc (allocator NULL). */
JBC_API void jbc_free(void* block);

/* ---- Information ----------------------------------------------------------------- */

/* Header Order bits and Options bits, as stored. */
#define JBC_ORDER_HITOLO 0x08
#define JBC_ORDER_SEQ 0x04
#define JBC_ORDER_ILEAVE 0x02
#define JBC_ORDER_SMID 0x01
#define JBC_OPT_LRLTWO 0x40  /* two-line template in the lowest layer */
#define JBC_OPT_VLENGTH 0x20 /* the height may be lowered by NEWLEN */
#define JBC_OPT_TPDON 0x10   /* typical prediction, differential layers */
#define JBC_OPT_TPBON 0x08   /* typical prediction, lowest layer */
#define JBC_OPT_DPON 0x04    /* deterministic prediction */
#define JBC_OPT_DPPRIV 0x02
#define JBC_OPT_DPLAST 0x01

#define JBC_UNKNOWN_HEIGHT 0xFFFFFFFFu
#define JBC_MAX_LAYERS 256
#define JBC_MAX_AT_OFFSET 32 /* the largest max_at_offset (MX) this library codes and decodes */

/* How a stream in memory ends, from a scan of its marker segments (no decoding). */
#define JBC_END_COMPLETE 0   /* every stripe is there and nothing follows */
#define JBC_END_TRAILING 1   /* complete, followed by bytes that are not part of it */
#define JBC_END_STRIPE 2     /* ends after a complete stripe, before the last one */
#define JBC_END_CUT 3        /* ends inside a stripe or a marker segment */
#define JBC_END_ABORTED 4    /* ends with ABORT */
#define JBC_END_DAMAGED 5    /* a marker segment the decoder refuses (stream_bytes: where it starts) */

typedef struct jbc_info {
    uint32_t width;           /* full size (the highest layer) */
    uint32_t height;          /* after any NEWLEN in the bytes given; JBC_UNKNOWN_HEIGHT if none came */
    uint32_t header_height;   /* as the header says */
    uint32_t bits_per_pixel;  /* P: bit planes, 1 to 255 */
    uint32_t layers;          /* resolution layers in the stream: D + 1 (its lowest layer is 0) */
    uint32_t rows_per_stripe; /* L0: rows of a stripe in the lowest layer */
    uint32_t stripes;         /* stripes per layer at the height above */
    uint32_t max_at_offset;   /* MX */
    uint32_t order;           /* JBC_ORDER_* bits */
    uint32_t options;         /* JBC_OPT_* bits */
    uint32_t has_palette;     /* 1: the toolkit's palette segment follows the header */
    uint32_t end;             /* JBC_END_*: filled by jbc_get_info only */
    uint64_t stream_bytes;    /* jbc_get_info: bytes up to the end of the image (or of what is there) */
} jbc_info;

/* What the stream in data[0..size) holds: the header's facts and a scan of the
   marker segments for NEWLEN and for how the stream ends. JBC_OK, JBC_ERR_ARGUMENT,
   JBC_ERR_TRUNCATED (fewer than 20 bytes), JBC_ERR_FORMAT or JBC_ERR_UNSUPPORTED
   (the decoder would refuse the header), JBC_ERR_DATA (a marker segment the decoder
   refuses: an unknown code, a NEWLEN without VLENGTH, of 0 or above the height, an
   ATMOVE beyond MX or more than 64 in a stripe; end is JBC_END_DAMAGED); info is
   filled all the same. */
JBC_API int jbc_get_info(const void* data, size_t size, jbc_info* info);

/* Width and height of layer 0 .. layers - 1 (layers - 1 is the full size). */
JBC_API int jbc_layer_size(const jbc_info* info, uint32_t layer, uint32_t* width, uint32_t* height);

/* Bytes of one sample for P bits per pixel: 0 for P = 1 (packed rows), 1, 2 or 4. */
JBC_API uint32_t jbc_sample_bytes(uint32_t bits_per_pixel);
/* Bytes of one row of width pixels of P bits as the library hands them out; 0 on overflow. */
JBC_API size_t jbc_row_bytes(uint32_t width, uint32_t bits_per_pixel);

/* ---- Streaming decoding ----------------------------------------------------------- */

typedef struct jbc_decoder jbc_decoder;

/* Receives row y (0 first) of the layer being decoded, jbc_row_bytes() bytes, valid
   during the call only. Return 0 to go on; anything else stops the decoder, and
   feed returns JBC_ERR_CALLBACK. */
typedef int (*jbc_row_callback)(void* opaque, const void* row, uint32_t y);

/* A decoder for one stream; allocator NULL: malloc/free. NULL without memory. */
JBC_API jbc_decoder* jbc_decoder_create(const jbc_allocator* allocator);
/* Releases the decoder and every block it holds; NULL is ignored. */
JBC_API void jbc_decoder_free(jbc_decoder* decoder);

/* Settings, before the first byte is fed (else JBC_ERR_STATE). */
/* Refuse, with JBC_ERR_LIMIT, a stream whose delivered layer has more than
   max_pixels pixels (rows by columns; an unknown height counts only as rows come),
   or whose decoding needs more than max_memory bytes of working memory. 0 = no limit
   (the default for pixels; working memory defaults to 1 GiB). */
JBC_API int jbc_decoder_set_limits(jbc_decoder* decoder, uint64_t max_pixels, uint64_t max_memory);
/* The layer to deliver: 0 (the smallest) .. layers - 1; a larger value, or the
   default JBC_LAYER_FULL, gives the full size. Decoding stops once it is complete. */
#define JBC_LAYER_FULL 0xFFFFFFFFu
JBC_API int jbc_decoder_set_layer(jbc_decoder* decoder, uint32_t layer);
JBC_API int jbc_decoder_set_row_callback(jbc_decoder* decoder, jbc_row_callback callback, void* opaque);

/* Feeds size bytes (any split of the stream, as many calls as needed). Rows go to the
   callback as soon as they are complete: for a single-layer, one-plane stream, row
   by row, holding three rows of the width only; otherwise a stripe at a time (a
   progressive stream: its delivered layer at the end of each of its stripes).
   Returns JBC_OK (more is wanted), JBC_DONE (the image is complete; *consumed tells
   how many of the bytes belong to it), or a negative code; after a failure the
   decoder refuses further bytes with the same code. consumed may be NULL.
   A NEWLEN that comes after the stripe holding the new last row (as fax streams may
   send it) finds rows past that height already handed out: jbc_decoder_get_output
   then tells the height the image ends at, and those rows are not part of it. */
JBC_API int jbc_decoder_feed(jbc_decoder* decoder, const void* data, size_t size, size_t* consumed);

/* The input has ended: JBC_OK if the image is complete, JBC_ERR_STRIPE_END when it
   stopped at the end of a stripe (the rows so far are sound: a fax stream of unknown
   height that ends without NEWLEN), JBC_ERR_TRUNCATED inside a stripe (the rows
   delivered stand), JBC_ERR_ABORTED, or the failure that stopped the decoder. */
JBC_API int jbc_decoder_finish(jbc_decoder* decoder);

/* Once the header is in: its facts (end is 0, stream_bytes the bytes consumed so
   far), height as known now. JBC_ERR_STATE before. */
JBC_API int jbc_decoder_get_info(const jbc_decoder* decoder, jbc_info* info);
/* Width and height of the layer being delivered (height as known now), and the rows
   delivered so far. JBC_ERR_STATE before the header. */
JBC_API int jbc_decoder_get_output(const jbc_decoder* decoder, uint32_t* width, uint32_t* height,
                                   uint32_t* rows_delivered);

/* ---- Whole-image decoding ---------------------------------------------------------- */

typedef struct jbc_decode_settings {
    uint32_t layer;      /* JBC_LAYER_FULL (default) or a layer number */
    uint64_t max_pixels; /* as jbc_decoder_set_limits; 0 = none */
    uint64_t max_memory; /* 0 = the default */
    const jbc_allocator* allocator; /* NULL: malloc/free */
} jbc_decode_settings;

/* The defaults: full size, no pixel limit, default memory limit, malloc/free. */
JBC_API void jbc_decode_settings_init(jbc_decode_settings* settings);

/* Decodes the stream in data[0..size) into out: rows of jbc_row_bytes(width, P)
   bytes one after another (out_size at least that times the height; with a stream
   that lowers its height by NEWLEN, the header's height is what counts here, and
   info->height tells the real one). settings NULL: the defaults. info, when not
   NULL, gets the stream's facts and the delivered layer's width and height in
   width and height. JBC_OK, JBC_ERR_BUFFER (nothing decoded), JBC_ERR_HEIGHT, or any
   failure of the decoder; on JBC_ERR_TRUNCATED, JBC_ERR_STRIPE_END and
   JBC_ERR_ABORTED the rows that came are in out and the rest is 0 (white). */
JBC_API int jbc_decode(const void* data, size_t size, const jbc_decode_settings* settings, void* out,
                       size_t out_size, jbc_info* info);

/* As jbc_decode into a block the library allocates (settings' allocator, else malloc:
   free it with jbc_free), sized for the rows that came; *out_size its bytes. Works for
   streams of unknown height too. On failure *out is NULL, except after the three
   partial results named above, where it holds the rows that came. */
JBC_API int jbc_decode_alloc(const void* data, size_t size, const jbc_decode_settings* settings, void** out,
                             size_t* out_size, jbc_info* info);

/* ---- Encoding ---------------------------------------------------------------------- */

typedef struct jbc_encode_settings {
    uint32_t layers;              /* resolution layers, 1 (default) to 256; the lowest at least 8 x 8 pixels */
    uint32_t rows_per_stripe;     /* L0, rows per stripe of the lowest layer; 0 = as the toolkit's module chooses */
    uint32_t typical_prediction;  /* 1 (default): TPBON and TPDON; 0: off */
    uint32_t two_line_template;   /* 0 (default): three-line template in the lowest layer; 1: two-line (LRLTWO) */
    uint32_t max_at_offset;       /* MX, the adaptive pixel's largest offset: 0 (never moves) to 32; default 8 */
    uint32_t variable_length;     /* 0 (default); 1 sets VLENGTH (the header says so; no NEWLEN is written) */
} jbc_encode_settings;

/* The defaults, which equal the toolkit's module's save. */
JBC_API void jbc_encode_settings_init(jbc_encode_settings* settings);
/* The T.85 (fax) profile: one layer, 128 rows per stripe, typical prediction on,
   the three-line template, MX 8; the image must be one bit per pixel. */
JBC_API void jbc_encode_settings_fax(jbc_encode_settings* settings);

/* Gives row y (0 first, each row once, in order: the library keeps the few rows it
   looks back at) of the image: points *row at jbc_row_bytes(width, P) bytes that stay
   valid until the next call. Return 0, or anything else to stop (the encode returns
   JBC_ERR_CALLBACK). */
typedef int (*jbc_read_callback)(void* opaque, uint32_t y, const void** row);
/* Takes size bytes of the stream. Return 0, or anything else to stop (JBC_ERR_CALLBACK). */
typedef int (*jbc_write_callback)(void* opaque, const void* data, size_t size);

/* Encodes a width x height image of P bits per pixel (1 to 8, 12, 16, 24, 32),
   pulling its rows through read and handing out the stream through write: the
   standard stream, the header then the stripe data, no private segments. A
   single-layer stream goes out as it is coded; a stream of several layers is
   collected first (its lowest layer goes out first but is coded last). settings
   NULL: the defaults; allocator NULL: malloc/free. JBC_OK, JBC_ERR_ARGUMENT (a size
   or setting the format or this encoder cannot take), JBC_ERR_NOMEM,
   JBC_ERR_CALLBACK. */
JBC_API int jbc_encode(uint32_t width, uint32_t height, uint32_t bits_per_pixel, const jbc_encode_settings* settings,
                       jbc_read_callback read, void* read_opaque, jbc_write_callback write, void* write_opaque,
                       const jbc_allocator* allocator);

/* Encodes the image in pixels (height rows of jbc_row_bytes(width, P) bytes, stride
   bytes from one row's start to the next, 0 = packed) into a block the library
   allocates (allocator, else malloc: jbc_free); *out_size its bytes. */
JBC_API int jbc_encode_alloc(const void* pixels, size_t stride, uint32_t width, uint32_t height,
                             uint32_t bits_per_pixel, const jbc_encode_settings* settings, void** out,
                             size_t* out_size, const jbc_allocator* allocator);

#ifdef __cplusplus
}
#endif

#endif /* JBIGCODEC_H */
