// The encoder context: settings by name, comments, a start with the image's size, rows
// pushed in order as they are produced, and a finish; the stream goes to the caller's
// write callback or into a block that grows. The coding is encoder/push_encoder's.
#include <cstring>

#include "encoder/encoder_state.h"
#include "encoder/push_encoder.h"
#include "format/header.h"
#include "format/limits.h"
#include "format/markers.h"
#include "lib/library.h"
#include "lib/plane_encode.h"

namespace {

// A growable run of bytes: `size` of the `capacity` bytes are in use. All zero is the valid empty
// state, with no memory held, and growBlock is what enlarges it.
struct Block {
    uint8_t* bytes;
    size_t size;
    size_t capacity;
};

}  // namespace

// One record for an encoder's whole life: settings and comments first, then start, pushed rows and
// finish, with `started` and `finished` closing each stage. It is filled with zero bytes and never
// constructed, so a new field must be valid as zero or be set in setDefaults or
// jbc_encoder_create.
struct jbc_encoder {
    CodecMemory memory;
    // Settings.
    uint32_t layers;
    uint32_t rowsPerStripe;  // 0: the module's rule
    uint32_t typicalPrediction;
    uint32_t twoLineTemplate;
    uint32_t maxAtOffset;
    uint32_t variableLength;
    uint32_t profile;
    uint32_t oneBit;
    uint32_t threads;
    jbc_write_callback write;
    void* writeOpaque;
    Block comments;  // the COMMENT segments, ready to write after the header
    // Points at a string literal, so it is not owned and needs no release.
    const char* detail;

    bool started;
    // Set before the coder's own finish runs, so a finish that failed there cannot be run a second
    // time.
    bool finished;
    int failure;      // sticky once a start, push or finish failed
    bool writeFailed; // the callback refused bytes
    bool noMemory;    // the block could not grow
    uint32_t width;
    uint32_t height;  // as started (JBC_UNKNOWN_HEIGHT: not known)
    uint32_t P;
    size_t callerRowBytes;
    uint8_t* packed;  // one row as the coder takes it
    Block output;     // without a callback
    // Used when `planes` is null after start; otherwise it stays all zero.
    PushEncoder push;
    PlaneEncoders* planes;  // the planes on threads (plane_encode.h), in place of push
};

namespace {

// Notes what was wrong and hands the result back, so a check can return in one statement.
// `failure` is left alone: the caller can correct the argument and call again.
int refuse(jbc_encoder* encoder, int result, const char* detail) {
    encoder->detail = detail;
    return result;
}

// Makes room for `more` bytes behind the used ones but leaves `size` to the caller, who writes
// first and then adds. Capacity doubles from 4096: with 5000 bytes used of 8192, asking for 4000
// needs 9000 and gives 16384. On false the block is as it was.
bool growBlock(const CodecMemory& memory, Block* block, size_t more) {
    // Compared by subtraction, because `size + more` could wrap round and look small enough.
    if (more > SIZE_MAX - block->size) return false;
    const size_t end = block->size + more;
    if (end <= block->capacity) return true;
    size_t capacity = block->capacity < 4096 ? 4096 : block->capacity;
    while (capacity < end) {
        // Another doubling would overflow, so the block gets just the size needed.
        if (capacity > SIZE_MAX / 2) {
            capacity = end;
            break;
        }
        capacity *= 2;
    }
    // The new block is taken before the old one is released, so running out of memory loses none
    // of the bytes collected so far.
    uint8_t* larger = static_cast<uint8_t*>(allocBytes(memory, capacity));
    if (!larger) return false;
    if (block->bytes) std::memcpy(larger, block->bytes, block->size);
    releaseBytes(memory, block->bytes);
    block->bytes = larger;
    block->capacity = capacity;
    return true;
}

// The sink that both coders write through, with the encoder itself as context: bytes go to the
// callback if there is one, else to the end of `output`. Its 0 or -1 cannot say why it failed, so
// `noMemory` is kept for answer() to read.
int32_t putBytes(void* context, const void* bytes, size_t count) {
    jbc_encoder* encoder = static_cast<jbc_encoder*>(context);
    if (encoder->write) {
        if (encoder->write(encoder->writeOpaque, bytes, count) == 0) return 0;
        encoder->writeFailed = true;
        return -1;
    }
    if (!growBlock(encoder->memory, &encoder->output, count)) {
        encoder->noMemory = true;
        return -1;
    }
    std::memcpy(encoder->output.bytes + encoder->output.size, bytes, count);
    encoder->output.size += count;
    return 0;
}

// The coder's result as the library's; a failure sticks.
int answer(jbc_encoder* encoder, int32_t result, const char* invalid) {
    int code;
    switch (result) {
        case FLT_SUCCESS: return JBC_OK;
        case FLT_ERR_NOMEM: code = JBC_ERR_NOMEM; break;
        // A failed write has two causes behind it, and the flag from putBytes tells a block that
        // could not grow from a callback that refused.
        case FLT_ERR_WRITE: code = encoder->noMemory ? JBC_ERR_NOMEM : JBC_ERR_CALLBACK; break;
        // Only this case has a text of its own, supplied by the calling function. The failure
        // still sticks: after a row too many, the next push gives JBC_ERR_STATE and finish gives
        // JBC_ERR_ARGUMENT again.
        case FLT_ERR_INVALID: code = JBC_ERR_ARGUMENT; encoder->detail = invalid; break;
        default: code = resultOf(result); break;
    }
    encoder->failure = code;
    return code;
}

// Up to 8 each depth is taken, above that only the four listed, so 10 is refused.
bool depthAccepted(uint32_t P) { return (P >= 1 && P <= 8) || P == 12 || P == 16 || P == 24 || P == 32; }

// The header's Options and Order for the settings.
PushSettings pushSettingsOf(const jbc_encoder* encoder, bool unknownHeight) {
    const bool fax = encoder->profile == JBC_PROFILE_FAX;
    uint8_t options = 0;
    // OPT_TPDON concerns the differential layers, and checkStart lets the fax profile have only
    // the one lowest layer.
    if (encoder->typicalPrediction) options |= fax ? OPT_TPBON : OPT_TPBON | OPT_TPDON;
    if (encoder->twoLineTemplate) options |= OPT_LRLTWO;
    // A height not known at the start has to be corrected later in the stream, which the standard
    // allows only with this option set, so it is forced whatever the caller chose.
    if (encoder->variableLength || unknownHeight) options |= OPT_VLENGTH;
    const uint8_t order = fax ? 0 : ENCODER_ORDER;
    // The narrowing to 8 bits relies on jbc_encoder_set_param having held the offset to its limit.
    return PushSettings{options, uint8_t(encoder->maxAtOffset), order, encoder->rowsPerStripe, encoder->layers};
}

// The checks of start that name what they refuse, before the coder's own.
int checkStart(jbc_encoder* encoder, uint32_t width, uint32_t height, uint32_t P) {
    if (!depthAccepted(P)) return refuse(encoder, JBC_ERR_ARGUMENT, "bits_per_pixel: 1 to 8, 12, 16, 24 or 32");
    if (width < 8) return refuse(encoder, JBC_ERR_ARGUMENT, "width: at least 8");
    if (height < 8) return refuse(encoder, JBC_ERR_ARGUMENT, "height: at least 8, or JBC_UNKNOWN_HEIGHT");
    // Tested at start and not when the parameter is set, because the layers may be changed after
    // the profile: fax followed by JBC_ENC_LAYERS 3 is accepted there and refused here.
    if (encoder->profile == JBC_PROFILE_FAX) {
        if (P != 1) return refuse(encoder, JBC_ERR_ARGUMENT, "bits_per_pixel: the fax profile takes one bit per pixel");
        if (encoder->layers != 1) return refuse(encoder, JBC_ERR_ARGUMENT, "JBC_ENC_LAYERS: the fax profile takes one layer");
    }
    // MAX_DIMENSION binds only when there are several layers; a single layer passes these checks
    // with a larger width or height.
    if (encoder->layers > 1) {
        if (height == JBC_UNKNOWN_HEIGHT)
            return refuse(encoder, JBC_ERR_ARGUMENT, "height: JBC_UNKNOWN_HEIGHT takes one layer (JBC_ENC_LAYERS 1)");
        if (width > MAX_DIMENSION || height > MAX_DIMENSION || encoder->rowsPerStripe > MAX_DIMENSION)
            return refuse(encoder, JBC_ERR_ARGUMENT, "width, height, JBC_ENC_ROWS_PER_STRIPE: up to 65535 with several layers");
    }
    return JBC_OK;
}

// Writes the segments of a comment: ESC COMMENT, the length, the text.
int addComment(jbc_encoder* encoder, const void* text, size_t size) {
    // The limit counts the 6 bytes in front of each text as well, so a first comment can hold at
    // most 2147483641 bytes.
    if (size > UINT32_MAX || encoder->comments.size + size + 6 > INT32_MAX)
        return refuse(encoder, JBC_ERR_ARGUMENT, "size: the comments take up to 2^31 - 1 bytes in all");
    if (!growBlock(encoder->memory, &encoder->comments, size + 6)) return JBC_ERR_NOMEM;
    // Two marker bytes, four length bytes, then the text: "abc" takes 9 bytes, with 00 00 00 03 as
    // its length.
    uint8_t* at = encoder->comments.bytes + encoder->comments.size;
    at[0] = MARKER_ESC;
    at[1] = MARKER_COMMENT;
    writeBE32(at + 2, uint32_t(size));
    if (size) std::memcpy(at + 6, text, size);
    encoder->comments.size += size + 6;
    return JBC_OK;
}

// Besides the coding settings this puts back `oneBit` and `threads`, so choosing the default
// profile undoes those too. Comments and the write callback are kept.
void setDefaults(jbc_encoder* encoder) {
    const EncoderSettings defaults = defaultEncoderSettings();
    encoder->layers = 1;
    encoder->rowsPerStripe = defaults.L0;
    encoder->typicalPrediction = (defaults.options & OPT_TPBON) != 0 ? 1 : 0;
    encoder->twoLineTemplate = (defaults.options & OPT_LRLTWO) != 0 ? 1 : 0;
    encoder->maxAtOffset = defaults.MX;
    encoder->variableLength = 0;
    encoder->profile = JBC_PROFILE_DEFAULT;
    encoder->oneBit = JBC_BLACK_IS_1;
    encoder->threads = 1;
}

// The fax profile's settings; rows per stripe and the rest may be set after.
void setFax(jbc_encoder* encoder) {
    // `variableLength`, `oneBit` and `threads` are not touched and keep what was set before.
    encoder->layers = 1;
    encoder->rowsPerStripe = 128;
    encoder->typicalPrediction = 1;
    encoder->twoLineTemplate = 0;
    encoder->maxAtOffset = 8;
    encoder->profile = JBC_PROFILE_FAX;
}

}  // namespace

extern "C" {

jbc_encoder* jbc_encoder_create(const jbc_allocator* allocator) {
    const CodecMemory memory = codecMemoryOf(allocator);
    jbc_encoder* encoder = static_cast<jbc_encoder*>(allocBytes(memory, sizeof(jbc_encoder)));
    if (!encoder) return nullptr;
    // Leaves both blocks empty and the other pointers null, which jbc_encoder_free counts on when
    // start was never reached.
    std::memset(static_cast<void*>(encoder), 0, sizeof *encoder);
    encoder->memory = memory;
    encoder->detail = "";
    setDefaults(encoder);
    return encoder;
}

void jbc_encoder_free(jbc_encoder* encoder) {
    if (!encoder) return;
    // `started` is set before either coder is tried, so this also clears up after a start that
    // failed halfway. With the planes on threads it is handed a record that is still all zero.
    if (encoder->started) freePushEncoder(&encoder->push);
    freePlaneEncoders(encoder->planes);
    releaseBytes(encoder->memory, encoder->packed);
    releaseBytes(encoder->memory, encoder->comments.bytes);
    releaseBytes(encoder->memory, encoder->output.bytes);
    // Copied out first, because the pair that releases the record is stored inside it.
    const CodecMemory memory = encoder->memory;
    releaseBytes(memory, encoder);
}

int jbc_encoder_set_param(jbc_encoder* encoder, int param, int64_t value) {
    if (!encoder) return JBC_ERR_ARGUMENT;
    if (encoder->started) return refuse(encoder, JBC_ERR_STATE, "jbc_encoder_set_param: after start");
    encoder->detail = "";
    // Tests the full 64-bit value before it is narrowed; otherwise 4294967297 would turn into 1
    // and pass as a layer count.
    auto within = [&](int64_t low, int64_t high) { return value >= low && value <= high; };
    switch (param) {
        case JBC_ENC_LAYERS:
            if (!within(1, MAX_LAYERS)) return refuse(encoder, JBC_ERR_ARGUMENT, "JBC_ENC_LAYERS: 1 to 256");
            encoder->layers = uint32_t(value);
            return JBC_OK;
        case JBC_ENC_ROWS_PER_STRIPE:
            if (!within(0, UINT32_MAX))
                return refuse(encoder, JBC_ERR_ARGUMENT, "JBC_ENC_ROWS_PER_STRIPE: 0 (the default rule) to 2^32 - 1");
            encoder->rowsPerStripe = uint32_t(value);
            return JBC_OK;
        case JBC_ENC_TYPICAL_PREDICTION:
            if (!within(0, 1)) return refuse(encoder, JBC_ERR_ARGUMENT, "JBC_ENC_TYPICAL_PREDICTION: 0 or 1");
            encoder->typicalPrediction = uint32_t(value);
            return JBC_OK;
        case JBC_ENC_TWO_LINE_TEMPLATE:
            if (!within(0, 1)) return refuse(encoder, JBC_ERR_ARGUMENT, "JBC_ENC_TWO_LINE_TEMPLATE: 0 or 1");
            encoder->twoLineTemplate = uint32_t(value);
            return JBC_OK;
        case JBC_ENC_MAX_AT_OFFSET:
            if (!within(0, JBC_MAX_AT_OFFSET))
                return refuse(encoder, JBC_ERR_ARGUMENT, "JBC_ENC_MAX_AT_OFFSET: 0 to JBC_MAX_AT_OFFSET");
            encoder->maxAtOffset = uint32_t(value);
            return JBC_OK;
        case JBC_ENC_VARIABLE_LENGTH:
            if (!within(0, 1)) return refuse(encoder, JBC_ERR_ARGUMENT, "JBC_ENC_VARIABLE_LENGTH: 0 or 1");
            encoder->variableLength = uint32_t(value);
            return JBC_OK;
        case JBC_ENC_PROFILE:
            // A profile overwrites settings made earlier, so it has to be chosen first and
            // adjusted afterwards.
            if (value == JBC_PROFILE_DEFAULT) {
                setDefaults(encoder);
            } else if (value == JBC_PROFILE_FAX) {
                setFax(encoder);
            } else {
                return refuse(encoder, JBC_ERR_ARGUMENT, "JBC_ENC_PROFILE: JBC_PROFILE_DEFAULT or JBC_PROFILE_FAX");
            }
            return JBC_OK;
        case JBC_ENC_ONE_BIT:
            if (value != JBC_BLACK_IS_1 && value != JBC_WHITE_IS_1)
                return refuse(encoder, JBC_ERR_ARGUMENT, "JBC_ENC_ONE_BIT: JBC_BLACK_IS_1 or JBC_WHITE_IS_1");
            encoder->oneBit = uint32_t(value);
            return JBC_OK;
        case JBC_ENC_THREADS:
            if (!within(0, 1024)) return refuse(encoder, JBC_ERR_ARGUMENT, "JBC_ENC_THREADS: 0 (the cores) to 1024");
            encoder->threads = uint32_t(value);
            return JBC_OK;
        default: return refuse(encoder, JBC_ERR_ARGUMENT, "param: not an encoder parameter (JBC_ENC_*)");
    }
}

// Gives settings as they were set, not as the coder resolves them: 0 for threads or rows per
// stripe comes back as 0.
int jbc_encoder_get_param(const jbc_encoder* encoder, int param, int64_t* value) {
    if (!encoder || !value) return JBC_ERR_ARGUMENT;
    // Even this query writes to the record, so threads sharing an encoder need their own lock
    // around it.
    jbc_encoder* e = const_cast<jbc_encoder*>(encoder);  // the detail only
    e->detail = "";
    switch (param) {
        case JBC_ENC_LAYERS: *value = encoder->layers; return JBC_OK;
        case JBC_ENC_ROWS_PER_STRIPE: *value = encoder->rowsPerStripe; return JBC_OK;
        case JBC_ENC_TYPICAL_PREDICTION: *value = encoder->typicalPrediction; return JBC_OK;
        case JBC_ENC_TWO_LINE_TEMPLATE: *value = encoder->twoLineTemplate; return JBC_OK;
        case JBC_ENC_MAX_AT_OFFSET: *value = encoder->maxAtOffset; return JBC_OK;
        case JBC_ENC_VARIABLE_LENGTH: *value = encoder->variableLength; return JBC_OK;
        case JBC_ENC_PROFILE: *value = encoder->profile; return JBC_OK;
        case JBC_ENC_ONE_BIT: *value = encoder->oneBit; return JBC_OK;
        case JBC_ENC_THREADS: *value = encoder->threads; return JBC_OK;
        default: return refuse(e, JBC_ERR_ARGUMENT, "param: not an encoder parameter (JBC_ENC_*)");
    }
}

const char* jbc_encoder_error_detail(const jbc_encoder* encoder) {
    if (!encoder) return "encoder: NULL";
    return encoder->detail ? encoder->detail : "";
}

// A null callback returns to collecting the stream in `output`. After start the change is refused,
// since part of the stream may already have gone to the old place.
int jbc_encoder_set_write_callback(jbc_encoder* encoder, jbc_write_callback callback, void* opaque) {
    if (!encoder) return JBC_ERR_ARGUMENT;
    if (encoder->started) return refuse(encoder, JBC_ERR_STATE, "jbc_encoder_set_write_callback: after start");
    encoder->write = callback;
    encoder->writeOpaque = opaque;
    return JBC_OK;
}

// Each call appends one more segment, in call order. A null text with size 0 is allowed and makes
// an empty comment of 6 bytes.
int jbc_encoder_add_comment(jbc_encoder* encoder, const void* text, size_t size) {
    if (!encoder) return JBC_ERR_ARGUMENT;
    if (!text && size != 0) return refuse(encoder, JBC_ERR_ARGUMENT, "text: NULL with a size");
    if (encoder->started) return refuse(encoder, JBC_ERR_STATE, "jbc_encoder_add_comment: after start");
    return addComment(encoder, text, size);
}

int jbc_encoder_start(jbc_encoder* encoder, uint32_t width, uint32_t height, uint32_t bits_per_pixel) {
    if (!encoder) return JBC_ERR_ARGUMENT;
    if (encoder->started) return refuse(encoder, JBC_ERR_STATE, "jbc_encoder_start: started already");
    const int checked = checkStart(encoder, width, height, bits_per_pixel);
    if (checked != JBC_OK) return checked;
    // One bit per pixel, rounded up to bytes, times the depth: 20 pixels at 4 bits take 3 * 4 = 12
    // bytes. The caller's row, held as samples, can be longer.
    const size_t packedBytes = jbc_row_bytes(width, 1) * bits_per_pixel;
    encoder->packed = static_cast<uint8_t*>(allocBytes(encoder->memory, packedBytes));
    if (!encoder->packed) return JBC_ERR_NOMEM;
    // Up to here a refusal leaves the encoder open for another start; from here on the settings
    // are fixed and a failure is final.
    encoder->started = true;
    encoder->width = width;
    encoder->height = height;
    encoder->P = bits_per_pixel;
    encoder->callerRowBytes = jbc_row_bytes(width, bits_per_pixel);
    const PushSettings settings = pushSettingsOf(encoder, height == JBC_UNKNOWN_HEIGHT);
    // With one layer the comments are handed over now. With several the size passed is 0, and the
    // coder gets them from jbc_encoder_finish.
    const size_t extraSize = encoder->layers == 1 ? encoder->comments.size : 0;
    int32_t result = FLT_SUCCESS;
    // The threaded start may succeed and still leave `planes` null; the plain coder then takes
    // over below. One thread goes straight to the plain coder.
    if (encoder->threads != 1)
        result = startPlaneEncoders(&encoder->planes, width, height, bits_per_pixel, settings, encoder->memory,
                                    PushOutput{putBytes, encoder}, encoder->comments.bytes, extraSize, encoder->threads);
    if (result == FLT_SUCCESS && !encoder->planes)
        result = startPushEncoder(&encoder->push, width, height, bits_per_pixel, settings, encoder->memory,
                                  PushOutput{putBytes, encoder}, encoder->comments.bytes, extraSize);
    return answer(encoder, result, "width, height, settings: more than the layers can take (several layers: "
                                   "the lowest at least 8 x 8)");
}

int jbc_encoder_push_rows(jbc_encoder* encoder, const void* rows, uint32_t count, size_t stride) {
    if (!encoder) return JBC_ERR_ARGUMENT;
    if (!encoder->started || encoder->finished)
        return refuse(encoder, JBC_ERR_STATE, "jbc_encoder_push_rows: before start or after finish");
    if (encoder->failure != JBC_OK) return refuse(encoder, JBC_ERR_STATE, "jbc_encoder_push_rows: after a failure");
    if (!rows && count != 0) return refuse(encoder, JBC_ERR_ARGUMENT, "rows: NULL");
    // Zero means rows that follow each other without a gap.
    if (stride == 0) stride = encoder->callerRowBytes;
    if (stride < encoder->callerRowBytes) return refuse(encoder, JBC_ERR_ARGUMENT, "stride: less than a row");
    const uint8_t* row = static_cast<const uint8_t*>(rows);
    // Rows are coded one at a time, so when one fails, those before it have already been taken.
    for (uint32_t k = 0; k < count; ++k, row += stride) {
        // One-bit rows with black as 1 are already in the coder's form and are passed on without a
        // copy. `oneBit` has no effect on deeper pixels.
        const uint8_t* packed = row;
        if (encoder->P > 1) {
            packSamples(row, encoder->P, encoder->width, encoder->packed);
            packed = encoder->packed;
        } else if (encoder->oneBit == JBC_WHITE_IS_1) {
            for (size_t i = 0; i < encoder->callerRowBytes; ++i) encoder->packed[i] = uint8_t(~row[i]);
            packed = encoder->packed;
        }
        const int32_t result =
            encoder->planes ? pushPlaneEncoders(encoder->planes, packed) : pushEncoderRow(&encoder->push, packed);
        if (result != FLT_SUCCESS) return answer(encoder, result, "count: more rows than the height");
    }
    return JBC_OK;
}

int jbc_encoder_finish(jbc_encoder* encoder) {
    if (!encoder) return JBC_ERR_ARGUMENT;
    if (!encoder->started || encoder->finished)
        return refuse(encoder, JBC_ERR_STATE, "jbc_encoder_finish: before start or finished already");
    // Repeats the first failure itself, where a push gives only JBC_ERR_STATE, so a caller who
    // looks at the result of finish alone still learns the cause.
    if (encoder->failure != JBC_OK) return encoder->failure;
    const uint32_t rowsIn = encoder->planes ? planeEncodersRows(encoder->planes) : encoder->push.rowsIn;
    // Not a sticky failure: with 99 of 100 rows in, the caller can push the last one and finish
    // again. With an unknown height a single row is enough.
    if (rowsIn == 0 || (encoder->height != JBC_UNKNOWN_HEIGHT && rowsIn < encoder->height))
        return refuse(encoder, JBC_ERR_STATE, "jbc_encoder_finish: rows missing");
    encoder->finished = true;
    const int32_t result = encoder->planes
                               ? finishPlaneEncoders(encoder->planes, encoder->comments.bytes, encoder->comments.size)
                               : finishPushEncoder(&encoder->push, encoder->comments.bytes, encoder->comments.size);
    return answer(encoder, result, "jbc_encoder_finish");
}

// May be called before finish and then gives the bytes written so far. The pointer lasts until the
// block next grows or the encoder is freed; with nothing written it is null and the size 0.
int jbc_encoder_get_output(const jbc_encoder* encoder, const void** data, size_t* size) {
    if (!encoder || !data || !size) return JBC_ERR_ARGUMENT;
    *data = nullptr;
    *size = 0;
    if (encoder->write)
        return refuse(const_cast<jbc_encoder*>(encoder), JBC_ERR_STATE, "jbc_encoder_get_output: the stream went to the write callback");
    *data = encoder->output.bytes;
    *size = encoder->output.size;
    return JBC_OK;
}

int jbc_encode_alloc(const void* pixels, size_t stride, uint32_t width, uint32_t height, uint32_t bits_per_pixel,
                     void** out, size_t* out_size) {
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    // The height doubles as the number of rows to push, so it has to be a real one here.
    if (!pixels || !out || !out_size || height == JBC_UNKNOWN_HEIGHT) return JBC_ERR_ARGUMENT;
    jbc_encoder* encoder = jbc_encoder_create(nullptr);
    if (!encoder) return JBC_ERR_NOMEM;
    int result = jbc_encoder_start(encoder, width, height, bits_per_pixel);
    if (result == JBC_OK) result = jbc_encoder_push_rows(encoder, pixels, height, stride);
    if (result == JBC_OK) result = jbc_encoder_finish(encoder);
    if (result == JBC_OK) {
        *out = encoder->output.bytes;
        *out_size = encoder->output.size;
        // The block now belongs to the caller; without this the free below would release it.
        encoder->output.bytes = nullptr;
    }
    jbc_encoder_free(encoder);
    return result;
}

}  // extern "C"
