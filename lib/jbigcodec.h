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
 *   Progressive streams (several layers) with deterministic prediction (DPON) are
 *   refused (JBC_ERR_UNSUPPORTED): their standard prediction table is not part of
 *   this library. Single-layer streams with DPON decode.
 *
 * Pixels
 *   One bit per pixel: packed rows, ceil(width / 8) bytes each, the first pixel in
 *   the most significant bit of the first byte, 1 = black (as in PBM) unless the
 *   context's ONE_BIT setting says JBC_WHITE_IS_1, the bits after the last pixel 0.
 *   Several bits per pixel (gray): one sample per pixel, the value the bit planes
 *   spell (plane P - 1 is the most significant bit), in the native byte order of the
 *   machine: 1 byte per sample for P up to 8, 2 bytes (uint16_t) up to 16, 4 bytes
 *   (uint32_t) above. jbc_sample_bytes() tells.
 *
 * Results
 *   Every function that can fail returns an int: JBC_OK (0) or another status of
 *   0 and above where it says so, a negative JBC_ERR_* code on failure.
 *   jbc_error_text() names each code in a short English sentence; after
 *   JBC_ERR_ARGUMENT or JBC_ERR_STATE on a context, jbc_decoder_error_detail() or
 *   jbc_encoder_error_detail() names the argument or setting.
 *
 * Compatibility
 *   The library is used through opaque contexts and settings by name (integer
 *   parameters whose numbers never change; new ones are added at the end). The one
 *   struct that may grow, jbc_info, starts with struct_size: the caller sets it to
 *   sizeof(jbc_info) as it was compiled, and the library fills only what fits, so a
 *   program built against this version keeps working with later ones of the same
 *   major version (the same SONAME, libjbigcodec.so.2). jbc_allocator is fixed forever.
 *
 * Memory, threads, limits
 *   The library keeps no global state and never prints or exits. Every context is
 *   independent: two contexts may be used on two threads at once; one context must
 *   not be used by two threads at the same time. Memory comes from malloc/free
 *   unless a context is created with a jbc_allocator, whose pair is then used for
 *   every block of that context.
 *   Threads: a context uses none of its own unless asked (JBC_DEC_THREADS,
 *   JBC_ENC_THREADS); then the planes of a gray image are decoded or encoded side by
 *   side, with the same rows and bytes as on one thread, and the calls still return
 *   only when their work is done (callbacks are called on the caller's thread only).
 *   The context's allocator may then be called from those threads too, at the same
 *   time: its pair must be safe to call from several threads at once. A decoder's
 *   memory limit counts the working memory of every plane's worker; where they would
 *   need more than the limit and one thread would not, one thread decodes.
 *   Untrusted input: a decoder refuses, with JBC_ERR_LIMIT, streams larger than its
 *   limits (JBC_DEC_MAX_PIXELS, JBC_DEC_MAX_MEMORY; the defaults below, 0 = no
 *   limit). They are checked against the header before anything is allocated: the
 *   whole size when the height is fixed; when it may still change (VLENGTH) the width
 *   times the rows of one stripe at the header, and every row as it comes. Whole-image
 *   decoding into a block of the library's grows the block with the rows that come.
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

#define JBC_VERSION_MAJOR 2
#define JBC_VERSION_MINOR 0
#define JBC_VERSION_PATCH 0
#define JBC_VERSION_NUMBER (JBC_VERSION_MAJOR * 10000 + JBC_VERSION_MINOR * 100 + JBC_VERSION_PATCH)
#define JBC_VERSION_STRING "2.0.0"

/* The version of the library that runs (it may be newer than this header). */
JBC_API unsigned jbc_version_number(void);
JBC_API const char* jbc_version_string(void);

/* ---- Results --------------------------------------------------------------------- */

#define JBC_OK 0
/* jbc_decoder_feed: the image is complete; bytes after it were not consumed. */
#define JBC_DONE 1

#define JBC_ERR_NOMEM (-1)       /* out of memory */
#define JBC_ERR_ARGUMENT (-2)    /* a null pointer, a size or a setting out of range (the detail names it) */
#define JBC_ERR_FORMAT (-3)      /* not a JBIG stream: the header breaks the format's rules */
#define JBC_ERR_UNSUPPORTED (-4) /* a valid stream this library cannot decode (see jbc_error_text) */
#define JBC_ERR_DATA (-5)        /* damaged coded data or marker segments */
#define JBC_ERR_TRUNCATED (-6)   /* the stream ends inside a stripe, before the image is complete */
#define JBC_ERR_STRIPE_END (-7)  /* the stream ends after a complete stripe, before the image is complete */
#define JBC_ERR_ABORTED (-8)     /* the stream ends with an ABORT marker */
#define JBC_ERR_LIMIT (-9)       /* the image is larger than the limits set */
#define JBC_ERR_BUFFER (-10)     /* the caller's buffer is too small */
#define JBC_ERR_STATE (-11)      /* a call out of order (e.g. a setting after the first byte) */
#define JBC_ERR_CALLBACK (-12)   /* a row, layer, comment or write callback returned non-zero */
#define JBC_ERR_HEIGHT (-13)     /* the height is not known: decoding into the caller's buffer a stream
                                    whose header says 0xFFFFFFFF (use a block of the library's) */

/* A short English sentence for any result (e.g. "out of memory"); never NULL. */
JBC_API const char* jbc_error_text(int result);

/* ---- Memory ---------------------------------------------------------------------- */

/* An allocation pair: alloc returns a block of size bytes (aligned as malloc's) or
   NULL; free takes back a block alloc gave (never NULL). opaque is passed to both.
   This struct never changes. */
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
#define JBC_MAX_AT_OFFSET 127 /* the largest MX (adaptive pixel offset) of the format, coded and decoded */

/* How a stream in memory ends, from a scan of its marker segments (no decoding). */
#define JBC_END_COMPLETE 0   /* every stripe is there and nothing follows */
#define JBC_END_TRAILING 1   /* complete, followed by bytes that are not part of it */
#define JBC_END_STRIPE 2     /* ends after a complete stripe, before the last one */
#define JBC_END_CUT 3        /* ends inside a stripe or a marker segment */
#define JBC_END_ABORTED 4    /* ends with ABORT */
#define JBC_END_DAMAGED 5    /* a marker segment the decoder refuses (stream_bytes: where it starts) */

/* A sized struct: set struct_size = sizeof(jbc_info) before passing it; the library
   fills the fields that fit in struct_size bytes (JBC_ERR_ARGUMENT below the first
   field's end) and clears the rest. Later versions only add fields at the end. */
typedef struct jbc_info {
    uint32_t struct_size;     /* set by the caller */
    uint32_t width;           /* full size (the highest layer); a decode's: the delivered layer's */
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
    uint32_t reserved;        /* 0 */
    uint64_t stream_bytes;    /* jbc_get_info: bytes up to the end of the image (or of what is there);
                                 a decoder: the bytes consumed so far; once the image is complete,
                                 the bytes up to its end and the complete segments after it, as
                                 jbc_get_info counts them (a segment cut short is not counted) */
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

/* ---- Settings shared by both contexts ----------------------------------------------- */

/* One-bit pixels: 1 = black (the default, as in PBM), or 1 = white (TIFF's
   MinIsBlack, many displays). Gray samples are never changed. */
#define JBC_BLACK_IS_1 0
#define JBC_WHITE_IS_1 1

/* The decoders' defaults for untrusted input, the same for every face of the library
   (C, Python, jbigtool): at most 2^28 pixels (a 16384 x 16384 page; an A4 page at
   1200 dpi has 140 million) in the layer delivered, and 1 GiB of working memory. */
#define JBC_DEFAULT_MAX_PIXELS 268435456u
#define JBC_DEFAULT_MAX_MEMORY 1073741824u

/* ---- Decoding --------------------------------------------------------------------- */

typedef struct jbc_decoder jbc_decoder;

/* A decoder's parameters (jbc_decoder_set_param / get_param), before the first byte. */
#define JBC_DEC_MAX_PIXELS 1 /* pixels of the delivered layer; 0 = no limit; JBC_DEFAULT_MAX_PIXELS */
#define JBC_DEC_MAX_MEMORY 2 /* bytes of working memory; 0 = no limit; JBC_DEFAULT_MAX_MEMORY */
#define JBC_DEC_LAYER 3      /* the layer delivered: 0 (smallest) .. layers - 1, or JBC_LAYER_FULL (default;
                                a larger number is the full size too); decoding stops once it is complete */
#define JBC_DEC_ONE_BIT 4    /* JBC_BLACK_IS_1 (default) or JBC_WHITE_IS_1 */
#define JBC_DEC_THREADS 5    /* threads for the planes of a gray stream: 1 (default), 0 = the machine's
                                cores, or a count up to 1024; at most one per plane is used, and one
                                thread decodes streams whose height may change (VLENGTH) and any stream
                                whose layer or comment callback is set */
#define JBC_LAYER_FULL 0xFFFFFFFFu

/* Receives row y (0 first) of the layer delivered, jbc_row_bytes() bytes, valid
   during the call only. Return 0 to go on; anything else stops the decoder, and
   feed returns JBC_ERR_CALLBACK. */
typedef int (*jbc_row_callback)(void* opaque, const void* row, uint32_t y);
/* Receives row y of a layer below the delivered one (width x height pixels) of a
   progressive stream, during the same decode, as the layer's stripes complete: each
   lower layer the stream's order completes before the delivered one (with the plane
   loop outermost and several planes, only the layer just below the highest). Rows as
   the row callback's. Return 0 to go on. */
typedef int (*jbc_layer_callback)(void* opaque, uint32_t layer, uint32_t width, uint32_t height, const void* row,
                                  uint32_t y);
/* Receives the text of a COMMENT segment of the stream (size bytes, valid during the
   call only). Return 0 to go on. */
typedef int (*jbc_comment_callback)(void* opaque, const void* text, size_t size);

/* A decoder for one stream; allocator NULL: malloc/free. NULL without memory. */
JBC_API jbc_decoder* jbc_decoder_create(const jbc_allocator* allocator);
/* Releases the decoder and every block it holds; NULL is ignored. */
JBC_API void jbc_decoder_free(jbc_decoder* decoder);

/* Sets or reads a parameter. JBC_OK; JBC_ERR_ARGUMENT for an unknown parameter or
   a value out of range (nothing changes); JBC_ERR_STATE once a byte has been fed. */
JBC_API int jbc_decoder_set_param(jbc_decoder* decoder, int param, int64_t value);
JBC_API int jbc_decoder_get_param(const jbc_decoder* decoder, int param, int64_t* value);

/* Callbacks (NULL: none), set before the first byte (else JBC_ERR_STATE). */
JBC_API int jbc_decoder_set_row_callback(jbc_decoder* decoder, jbc_row_callback callback, void* opaque);
JBC_API int jbc_decoder_set_layer_callback(jbc_decoder* decoder, jbc_layer_callback callback, void* opaque);
JBC_API int jbc_decoder_set_comment_callback(jbc_decoder* decoder, jbc_comment_callback callback, void* opaque);

/* Names what the last JBC_ERR_ARGUMENT or JBC_ERR_STATE of this context was about
   (e.g. "JBC_DEC_LAYER: ..."); "" when there is none. Never NULL; valid until the
   next call on the context. */
JBC_API const char* jbc_decoder_error_detail(const jbc_decoder* decoder);

/* Feeds size bytes (any split of the stream, as many calls as needed). Rows go to the
   callback as soon as they are complete: for a single-layer, one-plane stream, row
   by row, holding three rows of the width only; otherwise a stripe at a time (a
   progressive stream: its delivered layer at the end of each of its stripes).
   Returns JBC_OK (more is wanted), JBC_DONE (the image is complete; *consumed tells
   how many of the bytes belong to it), or a negative code; after a failure the
   decoder refuses further bytes with the same code. consumed may be NULL.
   COMMENT and NEWLEN segments may follow the image: feeds after JBC_DONE take them
   (JBC_DONE again) until a byte that starts none, where *consumed stops short of
   size and the stream has ended; a NEWLEN there still sets the height.
   A NEWLEN that comes after the stripe holding the new last row (as fax streams may
   send it) finds rows past that height already handed out: jbc_decoder_get_output
   then tells the height the image ends at, and those rows are not part of it. */
JBC_API int jbc_decoder_feed(jbc_decoder* decoder, const void* data, size_t size, size_t* consumed);

/* The input has ended: JBC_OK if the image is complete, JBC_ERR_STRIPE_END when it
   stopped at the end of a stripe (the rows so far are sound: a fax stream of unknown
   height that ends without NEWLEN), JBC_ERR_TRUNCATED inside a stripe or the header
   (the rows delivered stand), JBC_ERR_ABORTED, or the failure that stopped the decoder. */
JBC_API int jbc_decoder_finish(jbc_decoder* decoder);

/* Once the header is in: its facts (end is 0, stream_bytes as its comment says),
   height as known now. JBC_ERR_STATE before. */
JBC_API int jbc_decoder_get_info(const jbc_decoder* decoder, jbc_info* info);
/* Width and height of the layer being delivered (height as known now), and the rows
   delivered so far. JBC_ERR_STATE before the header. Any pointer may be NULL. */
JBC_API int jbc_decoder_get_output(const jbc_decoder* decoder, uint32_t* width, uint32_t* height,
                                   uint32_t* rows_delivered);

/* Whole-image decoding with a fresh decoder (its parameters and layer and comment
   callbacks; its row callback is not called): the stream in data[0..size) at once,
   with the same checks in the same order as feed and finish, so the same stream
   gives the same code either way. Afterwards get_info and get_output tell the size.

   jbc_decoder_decode: into the caller's rows, row y at out + y * stride (stride 0:
   jbc_row_bytes() of the width, packed); out_size must hold stride * (height - 1) +
   jbc_row_bytes() bytes for the header's height (a NEWLEN may lower it: get_output
   tells), else JBC_ERR_BUFFER once the header is in, with nothing written;
   JBC_ERR_HEIGHT for a height not known yet. Rows not decoded are left 0 (white;
   with JBC_WHITE_IS_1, all ones).
   jbc_decoder_decode_alloc: into a block the library allocates with the decoder's
   pair (malloc: free it with jbc_free), grown as rows come, so its size is that of
   the rows that came, whatever the header declares; the rows packed, *out_size bytes.
   For streams of unknown height too. The block counts against JBC_DEC_MAX_MEMORY
   with the working memory (JBC_ERR_LIMIT when it would grow past it).
   Both return JBC_OK or the decoder's failure; on JBC_ERR_TRUNCATED,
   JBC_ERR_STRIPE_END and JBC_ERR_ABORTED the rows that came are there (decode_alloc:
   *out holds them), on other failures decode_alloc's *out is NULL. */
JBC_API int jbc_decoder_decode(jbc_decoder* decoder, const void* data, size_t size, void* out, size_t stride,
                               size_t out_size);
JBC_API int jbc_decoder_decode_alloc(jbc_decoder* decoder, const void* data, size_t size, void** out,
                                     size_t* out_size);

/* Conveniences with the defaults (full size, the default limits, 1 = black,
   malloc/free): a decoder created, used as above and freed. info, when not NULL
   (struct_size set), gets the decoder's info afterwards: the delivered layer's width
   and height in width and height. */
JBC_API int jbc_decode(const void* data, size_t size, void* out, size_t out_size, jbc_info* info);
JBC_API int jbc_decode_alloc(const void* data, size_t size, void** out, size_t* out_size, jbc_info* info);

/* ---- Encoding ---------------------------------------------------------------------- */

typedef struct jbc_encoder jbc_encoder;

/* An encoder's parameters (jbc_encoder_set_param / get_param), before start. */
#define JBC_ENC_LAYERS 1             /* resolution layers, 1 (default) to 256; the lowest at least 8 x 8 */
#define JBC_ENC_ROWS_PER_STRIPE 2    /* L0, rows per stripe of the lowest layer; 0 (default) = as the
                                        toolkit's module chooses (a known height only; else 128) */
#define JBC_ENC_TYPICAL_PREDICTION 3 /* 1 (default): TPBON and TPDON; 0: off */
#define JBC_ENC_TWO_LINE_TEMPLATE 4  /* 0 (default): the three-line template; 1: two-line (LRLTWO) */
#define JBC_ENC_MAX_AT_OFFSET 5      /* MX, the adaptive pixel's largest offset: 0 (it never moves) to
                                        JBC_MAX_AT_OFFSET; default 8 */
#define JBC_ENC_VARIABLE_LENGTH 6    /* 0 (default); 1 sets VLENGTH (set by an unknown height at start) */
#define JBC_ENC_PROFILE 7            /* JBC_PROFILE_DEFAULT, or JBC_PROFILE_FAX: sets the fax profile's
                                        settings (later settings change them, within the profile) */
#define JBC_ENC_ONE_BIT 8            /* how the rows pushed are: JBC_BLACK_IS_1 (default) or JBC_WHITE_IS_1 */
#define JBC_ENC_THREADS 9            /* threads for the planes of a gray image: 1 (default), 0 = the cores;
                                        at most one per plane; a height not known at start takes one
                                        thread. A single layer is coded in batches of at least 256 rows */

/* The default profile writes what the toolkit's module saves: Order ILEAVE | SMID,
   TPBON and TPDON. The fax profile (T.85) writes Order 0, one layer, TPBON only
   (TPDON, DPON, DPPRIV, DPLAST 0), 128 rows per stripe unless set, one bit per pixel
   only (start refuses more), MX 8 (0 to 127 allowed by the profile; up to
   JBC_MAX_AT_OFFSET here). */
#define JBC_PROFILE_DEFAULT 0
#define JBC_PROFILE_FAX 1

/* Takes size bytes of the stream. Return 0, or anything else to stop (JBC_ERR_CALLBACK). */
typedef int (*jbc_write_callback)(void* opaque, const void* data, size_t size);

/* An encoder for one image; allocator NULL: malloc/free. NULL without memory. */
JBC_API jbc_encoder* jbc_encoder_create(const jbc_allocator* allocator);
/* Releases the encoder, its block and everything it holds; NULL is ignored. */
JBC_API void jbc_encoder_free(jbc_encoder* encoder);

JBC_API int jbc_encoder_set_param(jbc_encoder* encoder, int param, int64_t value);
JBC_API int jbc_encoder_get_param(const jbc_encoder* encoder, int param, int64_t* value);
/* As jbc_decoder_error_detail. */
JBC_API const char* jbc_encoder_error_detail(const jbc_encoder* encoder);

/* Where the stream goes, before start: the callback, as the bytes are ready; without
   one, a block of the encoder's (jbc_encoder_get_output). */
JBC_API int jbc_encoder_set_write_callback(jbc_encoder* encoder, jbc_write_callback callback, void* opaque);
/* A COMMENT segment with the size bytes of text, written after the header (comments
   in the order added), before start. */
JBC_API int jbc_encoder_add_comment(jbc_encoder* encoder, const void* text, size_t size);

/* Starts an image of width x height pixels of P bits (1 to 8, 12, 16, 24, 32), at
   least 8 x 8 (the lowest layer's too). height JBC_UNKNOWN_HEIGHT: not known yet (one
   layer only; any number of rows may follow): the header says 0xFFFFFFFF with
   VLENGTH and finish writes the NEWLEN that gives the real height.
   One layer takes widths, heights and rows per stripe up to 2^32 - 1 (the height
   below JBC_UNKNOWN_HEIGHT); several layers up to 65535. JBC_OK, JBC_ERR_ARGUMENT
   (a size or a setting the format or the profile cannot take; nothing written),
   JBC_ERR_STATE (started already), JBC_ERR_NOMEM, JBC_ERR_CALLBACK. A single layer
   goes out stripe by stripe as its rows come, the header first, holding a stripe's
   rows; several layers keep their rows until finish, which derives the lower layers
   and writes the header and the layers, lowest first. */
JBC_API int jbc_encoder_start(jbc_encoder* encoder, uint32_t width, uint32_t height, uint32_t bits_per_pixel);
/* The next count rows, row k at rows + k * stride (stride 0: jbc_row_bytes(), packed),
   in the form the decoder hands them out. Any number at a time, in order; more rows
   than a known height: JBC_ERR_ARGUMENT. JBC_OK, JBC_ERR_STATE (not started or
   finished, or a failure before), JBC_ERR_NOMEM, JBC_ERR_CALLBACK. */
JBC_API int jbc_encoder_push_rows(jbc_encoder* encoder, const void* rows, uint32_t count, size_t stride);
/* Ends the image: the last stripe, the layers kept, the NEWLEN of an unknown height
   (the rows pushed; at least one). A known height must have had all its rows
   (else JBC_ERR_STATE). JBC_OK or a failure; the encoder takes no more rows. */
JBC_API int jbc_encoder_finish(jbc_encoder* encoder);
/* Without a write callback: the stream written so far (all of it after finish),
   valid until the encoder is freed. */
JBC_API int jbc_encoder_get_output(const jbc_encoder* encoder, const void** data, size_t* size);

/* Convenience with the defaults (the toolkit's module's save, byte for byte): the
   image in pixels (height rows, stride bytes from one row's start to the next, 0 =
   packed) into a block of malloc's (free it with jbc_free); *out_size its bytes. */
JBC_API int jbc_encode_alloc(const void* pixels, size_t stride, uint32_t width, uint32_t height,
                             uint32_t bits_per_pixel, void** out, size_t* out_size);

#ifdef __cplusplus
}
#endif

#endif /* JBIGCODEC_H */
