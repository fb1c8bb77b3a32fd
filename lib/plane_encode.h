// The planes of a gray image coded on several threads. Each plane (and, for several
// layers, each plane's layers, reduced from it) is coded by an encoder of its own as
// a one-plane image; the stream is then put together in the order its header says,
// each plane's stripes taken in turn, so that its bytes are those of the one encoder.
#pragma once

#include <cstdint>

#include "abi/codec_memory.h"
#include "encoder/encode_image.h"
#include "encoder/encoder_setup.h"
#include "lib/jbigcodec.h"

// Whether the image of the state (set up by setupEncoder) goes to threads: several
// planes and more than one thread (threads: the setting, 0 = the machine's cores).
bool codesPlanesOnThreads(const EncoderState* state, uint32_t threads);

// Pulls every row from source on the caller's thread, splits them into the planes'
// images (the packed image's size again), codes the planes on threads and writes the
// header and the stripes through write, in as many calls as there are runs of
// stripes. The planes' encoders take their memory from the state's pair, from the
// worker threads. FLT_SUCCESS, FLT_ERR_NOMEM, FLT_ERR_WRITE (write refused), or what
// a getRow call returned other than 1.
int32_t encodePlanesOnThreads(const EncoderState* state, const EncoderParameters& parameters,
                              const EncoderSettings& settings, const RowSource& source, uint32_t threads,
                              jbc_write_callback write, void* writeOpaque);
