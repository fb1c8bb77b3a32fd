// The planes of a gray stream decoded on several threads. Each plane is a bi-level
// image of its own, decoded by a DecoderState of its own (a one-plane copy of the
// header); the stream is cut by its stripe ends and each stripe's bytes go to the
// worker of its plane. The workers keep their plane's rows of the delivered layer;
// the caller's thread merges each row once every plane has it and hands it to the
// row sink, in order, exactly as the one decoder would: the same rows, the same
// failure at the same byte, whatever the split of the input or the number of threads.
//
// Each block given is decoded before the feed returns (the workers read it where it
// is), so nothing of the caller's stays behind between feeds.
#pragma once

#include <cstdint>

#include "abi/codec_memory.h"
#include "decoder/decoder_state.h"
#include "decoder/row_sink.h"
#include "format/acceptance.h"

struct PlaneThreads;

// Takes over the decode of the stream whose 20-byte header is given when it has
// several planes and threads pays (threads: the setting, 0 = the machine's cores):
// *planes is set and *state holds the header's facts (P, D, YD, stripeCount, ...)
// without owning a block. *planes stays null where the one decoder is to run
// instead: one plane, one thread, a height NEWLEN may change, a header the one
// decoder refuses (it says why), or more working memory than rules.maxMemory for
// the workers together (their state, every plane's rows of the delivered layer,
// the cut of a block) and `held` (what the face keeps besides) when the one decoder's
// fits. state->memoryNeeded stays the one decoder's. FLT_SUCCESS, or FLT_ERR_NOMEM.
int32_t startPlaneThreads(DecoderState* state, const uint8_t* header, const RowSink* sink,
                          const AcceptanceRules& rules, const CodecMemory& memory, uint32_t threads, uint64_t held,
                          PlaneThreads** planes);

// As feedDecoder. The row sink is called on the caller's thread only. A block of
// fewer than PLANE_THREADS_BLOCK bytes (or of one plane's stripes only) is decoded on
// the caller's thread: handing it to the threads and waiting for them would cost more
// than it saves (blocks of 4 KiB took longer so than on one thread).
int32_t feedPlaneThreads(PlaneThreads* planes, const uint8_t* bytes, uint32_t count, uint32_t* position);
inline constexpr uint32_t PLANE_THREADS_BLOCK = 32768;
// Another least block for the threads (the tests: 0, every block).
void setPlaneThreadsBlock(PlaneThreads* planes, uint32_t bytes);

// True when the input stopped at the end of a stripe, nothing of the next one seen.
bool planeThreadsAtStripeEnd(const PlaneThreads* planes);

// Once feedPlaneThreads said the image is complete: the decoder that takes what may
// follow it (the last plane's, complete then as the one decoder is), on the caller's
// thread.
DecoderState* planeThreadsTail(PlaneThreads* planes);

// Stops the threads and releases everything; null is ignored.
void freePlaneThreads(PlaneThreads* planes);
