// The adaptive arithmetic decoder: one decision per call, resumable when the
// window of coded bytes runs out.
#pragma once

#include <cstdint>

#include "arith/contexts.h"
#include "abi/result_codes.h"
#include "tables/probability.h"

inline constexpr int32_t ARITH_BYTE_READ = 100;    // the last input step took a byte
inline constexpr int32_t ARITH_MARKER_SEEN = 101;  // a marker ended the data: zero bits from now on
inline constexpr int32_t ARITH_OUT_OF_DATA = 102;  // the window ran out before the decision

struct ArithDecoder {
    uint32_t C;             // code register; bytes enter at bits 8..15
    uint16_t startup;       // 1 from a re-initialisation until A first reaches 0x10000
    uint32_t A;             // interval register
    uint8_t* contexts;      // 4096 state bytes: bit 7 MPS, bits 0..6 state
    uint8_t CT;             // shifts left before the next byte must be read
    uint8_t keepContexts;   // 1: the next re-initialisation keeps the state bytes
    const uint8_t* next;    // next unread byte of the window
    const uint8_t* end;     // one past the window's last byte
    int32_t status;         // ARITH_*
};

// The coded data ended (its marker came): zero bits are shifted in from now on.
inline void arithDataEnded(ArithDecoder* decoder) { decoder->status = ARITH_MARKER_SEEN; }

// Sets the registers to their start values and, unless keepContexts is 1, clears the state bytes.
void reinitArithDecoder(ArithDecoder* decoder);

// The registers of one decoder through a run of decisions on one window of coded
// bytes (a stripe decoder's call): taken from the record by openArithWindow, kept in
// the caller's locals, and stored back once by closeArithWindow. The record is not
// touched in between, so a context byte stored between two decisions cannot be taken
// for a change of the registers. Nothing but the inline functions below may take its
// address.
struct ArithWindow {
    uint32_t C;
    uint32_t A;
    uint32_t CT;             // shifts left before the next byte; from ARITH_NO_MORE_BYTES down after a marker
    uint32_t startup;        // 1 until the start-up's sixteen shifts are done
    int32_t status;          // ARITH_*, as the record keeps it
    const uint8_t* next;
    const uint8_t* end;
    uint8_t* contexts;
};

// CT after a marker: shifts count down from here without reading, and it is set
// again should they ever reach 0.
inline constexpr uint32_t ARITH_NO_MORE_BYTES = 0x40000000;

inline ArithWindow openArithWindow(const ArithDecoder* decoder);
inline void closeArithWindow(ArithDecoder* decoder, const ArithWindow& window);

// One decision under context cx (0..4095): 0 or 1, or -1 when the window ran out
// (status ARITH_OUT_OF_DATA; the registers keep the renormalisation done so far).
// The context bytes hold only states that the table writes (they start cleared), so
// the state is not checked here.
inline int arithDecide(ArithWindow& window, uint32_t cx);

// Decodes one decision under context cx (0..4095): 0 or 1, or FLT_ERR_INVALID when the
// window ran out (status ARITH_OUT_OF_DATA) or the context's state is out of range.
// A window of its own around one arithDecide. For tests and benchmarks only: the
// stripe decoders keep one window open across a whole call.
inline int arithDecode(ArithDecoder* decoder, int cx);

#include "arith/arith_decoder_inline.h"
