// The planes of a gray image coded on several threads. Each plane is coded by an
// encoder of its own (the push encoder, as a one-plane image with the same settings):
// a single layer in batches of stripes as the rows come, several layers (reduced from
// each plane) at the end. The stream is put together in the order its header says,
// each plane's stripes taken in turn, so that its bytes are the one encoder's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/codec_memory.h"
#include "encoder/push_encoder.h"

struct PlaneEncoders;

// Takes over the encode when it has several planes, threads pays (threads: the
// setting, 0 = the machine's cores) and the height is known; *planes stays null
// otherwise (the one push encoder is to run). The arguments are startPushEncoder's,
// and so are the results (a single layer's header and extra are written here).
int32_t startPlaneEncoders(PlaneEncoders** planes, uint32_t width, uint32_t height, uint32_t P,
                           const PushSettings& settings, const CodecMemory& memory, PushOutput out,
                           const uint8_t* extra, size_t extraSize, uint32_t threads);

// As pushEncoderRow and finishPushEncoder.
int32_t pushPlaneEncoders(PlaneEncoders* planes, const uint8_t* packed);
int32_t finishPlaneEncoders(PlaneEncoders* planes, const uint8_t* extra, size_t extraSize);

// Rows pushed so far.
uint32_t planeEncodersRows(const PlaneEncoders* planes);

// Stops the threads and releases everything; null is ignored.
void freePlaneEncoders(PlaneEncoders* planes);
